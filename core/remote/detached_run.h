#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "core/model/failure.h"
#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/remote/run_frames.h"
#include "core/ssh/ssh_runner.h"
#include "core/text/bounded_text.h"

namespace orva {

// Where a run is followed, and as whom: every connection of one run goes to the same address with the
// same user and password, through the runner's host-key check.
struct RunTarget {
    QString host;
    int port = 22;
    QString username;
    QString password;
};

// An operation's run on the controller that does not depend on the connection: the script is sent
// whole and checked, then started detached from the SSH session, with its output and exit status kept
// in files on the controller (core/remote/scripts/run_control.sh). Connections follow those files from a byte
// offset; when one drops, the next one resumes where it stopped, so the output arrives once and in
// order. One object serves one run, from its start or from an attach to its end.
class DetachedRun {
public:
    struct Limits {
        Milliseconds total = 600s;        // the run's time, from its start on the controller
        Milliseconds silence = 4s;        // a connection over which nothing arrives this long is lost
        Milliseconds retryInterval = 2s;  // between two attempts to reach the controller again
        Milliseconds retryConnect = 3s;   // the TCP connect of such an attempt
        Milliseconds collect = 20s;       // the collection of a finished run
        Milliseconds attachAtLeast = 60s; // an attach's own time, so a run past its limit can be read
        // A run still going on this long past its limit holds the controller no longer: the next start
        // ends it and takes its place, so no run blocks the controller for ever.
        Milliseconds holdMargin = 300s;
        // How often the follower on the controller hears from the program: it ends a few of these after
        // the last one, so a session that is gone leaves no follower behind.
        Milliseconds signOfLife = 1s;
    };
    struct Events {
        std::function<void()> started;               // the run goes on on the controller (once)
        std::function<void(const QString&)> output;  // each chunk of its output, in order
        std::function<void(qint64 bytes)> leftOut;   // the controller did not keep this much of it here
        std::function<void(bool lost)> link;         // the connection dropped (true) or is back
    };

    enum class End {
        finished,    // the run ended: `result` holds its exit status and its output
        busy,        // another operation runs on the controller: `otherOperation`, `otherElapsed`
        notStarted,  // nothing was started: `failure` says why
        lost,        // the controller was not reached again within the limit: `failure`, the last reason
        overdue,     // the run still goes on when the limit is over
        gone,        // the run's record vanished from the controller (it restarted, or it was collected)
    };
    struct Outcome {
        End end = End::lost;
        SshResult result{-1, {}, {}};
        std::optional<InstallerOperation> otherOperation;  // none: one this program does not know
        qint64 otherElapsed = 0;
        // Why nothing was started, or what ended the last connection; none when nothing failed.
        std::optional<Failure> failure;
    };

    DetachedRun(SshRunner& runner, RunTarget target, Limits limits, Events events);

    // Sends the script, starts it with its arguments and follows it to its end.
    QCoro::Task<Outcome> start(InstallerOperation operation, QString script, QStringList arguments);
    // Follows the run the probe named `token`, started `elapsedSeconds` ago, from its first byte, until
    // its limit from its start is over, or for `attachAtLeast` when that comes later.
    QCoro::Task<Outcome> attach(QString token, qint64 elapsedSeconds);
    // Removes the finished run's record from the controller; false when it stays there.
    QCoro::Task<bool> collect();

    const QString& token() const { return _token; }
    // The program's name of a run: random, so a run is never taken for another one.
    static QString newToken();
    // A token as the probe reports one, and nothing else, is passed to the controller.
    static bool isToken(const QString& text);

private:
    struct Stream {
        explicit Stream(qsizetype kept) : text(kept) {}
        qint64 offset = 0;
        QStringDecoder decoder{QStringDecoder::Utf8};
        BoundedText text;  // as much as the runner keeps of a stream: its start and its end
    };
    // How the last connection ended.
    struct Session {
        bool commandStarted = false;
        bool followed = false;                      // the run was seen going on (an R frame)
        std::optional<RunFrameReader::Frame> last;  // the frame that ended it: S, B, G, C or X
        std::optional<Failure> failure;
        bool retryable = true;  // false for a refused log-in or a changed host key
        bool broken = false;    // the frames broke: the rest of this connection is not read
    };

    QCoro::Task<> _connect(SshRunner::Command command);
    // Follows the run over new connections until it ends or the limit is over; the first one at once
    // when `connectAtOnce`, else after the drop of the last one.
    QCoro::Task<Outcome> _followToEnd(bool connectAtOnce);
    QStringList followWords() const;
    SshRunner::Command _command(const QString& name, const QStringList& words, QByteArray input,
                                Milliseconds timeout, std::optional<Milliseconds> connect, bool follows);
    void _take(bool isStderr, const QByteArray& bytes);
    void _frame(const RunFrameReader::Frame& frame);
    void _startedAgo(qint64 seconds);
    Outcome _finished() const;
    Outcome _ended(End end, std::optional<Failure> failure = std::nullopt) const;
    Milliseconds _left() const;

    // The runner belongs to the owner of the run: once it is gone (the program closes), the run is
    // followed no further; it goes on on the controller.
    QPointer<SshRunner> _runner;
    RunTarget _target;
    Limits _limits;
    Events _events;
    QString _token;
    std::chrono::steady_clock::time_point _deadline;
    Stream _out;
    Stream _err;
    RunFrameReader _reader;
    Session _session;
    bool _everFollowed = false;
    bool _linkLost = false;
};

}  // namespace orva
