#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace orva {

// The keys of a host-key mismatch as SHA256 fingerprints, so the user can compare them with what the
// controller itself shows (ssh-keygen -l).
struct HostKeyFingerprints {
    QStringList recorded;  // the keys on record for the address and port, usually one
    QString presented;     // the key the controller presented
};

// What a run needed on the controller's disk and what it found there, in KiB.
struct DiskRoom {
    qint64 neededKiB = 0;
    qint64 freeKiB = 0;
};

// The one failure type of the program. Each of our own failures says what happened by its kind; its
// text says it in words for the engineering log and the tests, composed by each layer itself instead of
// passed on from a library or the C library, whose messages differ and are localised. The user's
// message is chosen from the kind (friendlySshError); only a failure of no kind, one that came from
// outside the program, is read by its words.
class Failure : public std::runtime_error {
public:
    enum class Kind {
        unknown,  // not told: a failure from outside the program, known only by its words
        // Reaching the controller.
        timedOut,       // no answer in time: to the TCP connect, in the SSH handshake or from the command
        refused,        // the controller turned the TCP connection down
        unreachable,    // no route to the network or the host
        hostNotFound,   // the address names no host
        connectFailed,  // the TCP connect failed for another reason
        // The SSH session.
        sshClient,          // the program's own SSH client could not take a step
        notSsh,             // the peer did not complete an SSH key exchange
        noSshGreeting,      // the peer accepted the connection and never greeted as an SSH server
        noCommonAlgorithm,  // the server offers no algorithm of a family that the program has
        noPasswordLogin,    // the server takes no log-in with a password
        loginRefused,       // the controller refused the user name and password
        closedAtLogin,      // the connection ended before the log-in was through
        noCommand,          // logged in, but the controller did not run the command
        connectionLost,     // the connection broke off while the command ran
        tooMuchOutput,      // the command printed more than its run may keep
        hostKeyMismatch,    // the host key differs from the recorded one (see fingerprints)
        hostKeyNotKept,     // the known-hosts file could not be read or written; the text is the user's
        stopped,            // the program went away before the work ended
        // The operation's run on the controller.
        runControlBroken,  // the run control answered outside its protocol
        scriptIncomplete,  // the script did not arrive whole, so it was not started
        runFolderMissing,  // the folder for runs could not be made
        noRoom,            // no room on the controller's disk for the run (see room)
        runNotStarted,     // the controller did not start the run, for another reason
        // The program's own state: the text after "Bad state: " is the user's sentence.
        badState,
        // The HTTPS client (the maker's server).
        httpsTimedOut,     // no whole answer within the limit
        httpsUnreachable,  // no connection to the server
        httpsCutOff,       // the answer broke off or fell short of its declared length
        httpsTooLarge,     // the answer is longer than the bound
        httpsFailed,       // any other: a certificate not trusted, a redirect not followed
    };

    Failure(Kind kind, const QString& text) : Failure(kind, text, text) {}
    // A failure of no kind: one that came from outside the program, held as a value.
    explicit Failure(const QString& text) : Failure(Kind::unknown, text) {}

    // A text with one variable part (a path, a host name) where the pattern has %1. The words that
    // decide a failure of no kind are the pattern's alone, so a path holding "auth" cannot make it a
    // refused log-in; the user still reads the whole text.
    static Failure withPart(Kind kind, const QString& pattern, const QString& part) {
        return Failure(kind, pattern.arg(part), QString(pattern).remove(QStringLiteral("%1")));
    }
    static Failure withPart(const QString& pattern, const QString& part) {
        return withPart(Kind::unknown, pattern, part);
    }

    // A failure of the program's own state: "Bad state: " followed by the message.
    static Failure badState(const QString& message) {
        return Failure(Kind::badState, badStatePrefix() + message);
    }
    static QString badStatePrefix() { return QStringLiteral("Bad state: "); }

    // Any failure value: our own as it is, any other as a failure of no kind with its text.
    static Failure of(const std::exception& failure) {
        if (const auto* own = dynamic_cast<const Failure*>(&failure)) return *own;
        return Failure(QString::fromUtf8(failure.what()));
    }

    // The same failure with what the engineering log keeps of it beyond the text: a library's own
    // reason, in its words.
    Failure withDetail(const QString& detail) && {
        _detail = detail;
        return std::move(*this);
    }
    Failure withFingerprints(HostKeyFingerprints fingerprints) && {
        _fingerprints = std::move(fingerprints);
        return std::move(*this);
    }
    Failure withRoom(DiskRoom room) && {
        _room = room;
        return std::move(*this);
    }

    Kind kind() const noexcept { return _kind; }
    const QString& text() const noexcept { return _text; }
    const QString& detail() const noexcept { return _detail; }
    // The text without its variable part.
    const QString& fixedWords() const noexcept { return _fixedWords; }
    // The keys of a host-key mismatch; empty for every other failure.
    const HostKeyFingerprints& fingerprints() const noexcept { return _fingerprints; }
    // The disk's room of a run that found too little; zero for every other failure.
    const DiskRoom& room() const noexcept { return _room; }

private:
    Failure(Kind kind, const QString& text, const QString& fixedWords)
        : std::runtime_error(text.toStdString()), _kind(kind), _text(text), _fixedWords(fixedWords) {}

    Kind _kind;
    QString _text;
    QString _fixedWords;
    QString _detail;
    HostKeyFingerprints _fingerprints;
    DiskRoom _room;
};

// The ordinary text form of any failure value.
inline QString failureText(const std::exception& failure) {
    return Failure::of(failure).text();
}

// What the engineering log keeps of a failure beyond its text; empty for most.
inline QString failureDetail(const std::exception& failure) {
    return Failure::of(failure).detail();
}

}  // namespace orva
