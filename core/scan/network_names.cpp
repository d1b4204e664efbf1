/*
 * Carries each name the daemon answers from the backend's thread to the owner's event loop, then
 * passes it on to the callback as an IPv4 address and a host name. The constructor points the
 * shared mailbox at this object; the destructor clears that pointer under the mailbox lock before
 * stopping the backend, so a late delivery does nothing.
 */
#include "core/scan/network_names.h"

#include <QHostAddress>
#include <QMetaObject>

#include "core/scan/network_names_backend.h"
#include "core/text/peer_text.h"

namespace orva {

void NetworkNames::Mailbox::deliver(const QString& address, const QString& dnsName) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!owner) return;
    // Queued to a living object under the lock that its destructor takes: an event still queued when
    // it goes is dropped with it.
    NetworkNames* target = owner;
    QMetaObject::invokeMethod(
        target, [target, address, dnsName] { target->_answer(address, dnsName); }, Qt::QueuedConnection);
}

NetworkNames::NetworkNames(AnswerCallback onAnswer, Limits limits, QObject* parent)
    : QObject(parent),
      _onAnswer(std::move(onAnswer)),
      _limits(limits),
      _mailbox(std::make_shared<Mailbox>()) {
    _mailbox->owner = this;
    // Null when the backend could not start; lookUp and the destructor then skip it, and no name
    // ever arrives.
    _backend = startNameBackend(_mailbox, limits.maxLookups);
}

NetworkNames::~NetworkNames() {
    {
        const std::lock_guard<std::mutex> lock(_mailbox->mutex);
        _mailbox->owner = nullptr;
    }
    if (_backend) _backend->stop();
}

void NetworkNames::lookUp(const QString& address) {
    const QHostAddress host(address);
    if (_backend && host.protocol() == QAbstractSocket::IPv4Protocol) _backend->lookUp(host.toIPv4Address());
}

void NetworkNames::_answer(const QString& address, const QString& dnsName) {
    const QHostAddress host(address);
    if (host.protocol() != QAbstractSocket::IPv4Protocol) return;
    const std::optional<QString> name = hostNameOf(dnsName, _limits.maxNameLength);
    // Re-printing the parsed address gives the callback one dotted form.
    if (name) _onAnswer(host.toString(), *name);
}

// For example, "board.local." gives "board", while "board.example." and ".local" give none.
std::optional<QString> NetworkNames::hostNameOf(QStringView dnsName, qsizetype maxLength) {
    QStringView name = dnsName;
    if (name.endsWith(u'.')) name.chop(1);
    static constexpr QStringView local = u".local";
    if (!name.endsWith(local, Qt::CaseInsensitive)) return std::nullopt;
    name.chop(local.size());
    if (name.isEmpty()) return std::nullopt;
    return fieldText(name, maxLength);
}

}  // namespace orva
