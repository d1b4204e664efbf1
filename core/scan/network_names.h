#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace orva {

// The names hosts announce on the computer's local links by multicast DNS, asked of the desktop's own
// daemon (Avahi through libavahi-client on Linux, the system's DNS-SD on macOS), which does the
// protocol. From its creation it browses the workstations ("_workstation._tcp", which a Wiren Board
// announces with its host name and addresses) and answers each lookUp with the reverse name of that
// address. Only answers the daemon got by multicast on a local interface count, IPv4 only.
//
// Where no daemon answers, nothing arrives and nothing waits: the daemon is talked to on a thread of
// the backend's own, which answers through the owner's event loop and is never waited for, neither
// while it connects nor when the names are dropped.
class NetworkNames : public QObject {
    Q_OBJECT
public:
    // `onAnswer` gets each answer on this object's thread: a dotted IPv4 address and the name of the
    // host there (see hostNameOf). An address may come more than once, with the same name or another.
    using AnswerCallback = std::function<void(const QString& address, const QString& name)>;
    struct Limits {
        // Lookups in all (reverse names and workstations resolved), so that a link full of
        // announcements cannot make the daemon's client grow without end.
        int maxLookups;
        qsizetype maxNameLength;
    };
    NetworkNames(AnswerCallback onAnswer, Limits limits, QObject* parent = nullptr);
    ~NetworkNames() override;

    // Asks for the name of the host at this dotted IPv4 address.
    void lookUp(const QString& address);

    // The name shown for a multicast DNS host name: without the final dot and ".local", cleaned of
    // control characters like all peer text, at most `maxLength` characters. None for a name outside
    // ".local" (not link-local) or with nothing before it.
    static std::optional<QString> hostNameOf(QStringView dnsName, qsizetype maxLength);

    // What the backend's thread hands answers to; it outlives this object while the thread runs.
    struct Mailbox;
    class Backend;

private:
    void _answer(const QString& address, const QString& dnsName);

    AnswerCallback _onAnswer;
    Limits _limits;
    std::shared_ptr<Mailbox> _mailbox;
    std::shared_ptr<Backend> _backend;
};

}  // namespace orva
