/*
 * Turns the connection fields into what a run needs: an address normalised from typed text, a port
 * read from its field, and the addresses that refused the factory password, keyed by ip(). Those
 * keys follow whichever address is current when each refusal is set or read. The
 * candidate-following methods replace the chosen candidate only when its address matches the one
 * given.
 */
#include "core/installer/connection_target.h"

#include <algorithm>

#include "core/text/line_reading.h"

namespace orva {

std::optional<QString> normalIPv4(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return std::nullopt;
    QStringList numbers;
    for (const QString& part : parts) {
        // Digits only: a sign or blanks inside the address would reach the connection as they stand.
        if (part.isEmpty() ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // Digits only means no sign can reach here, so only the upper bound is checked: "256"
        // fails, "0" passes.
        if (!ok || value > 255) return std::nullopt;
        // Decimal, without leading zeros: "020" is twenty, as the user read it, never octal sixteen.
        numbers.append(QString::number(value));
    }
    return numbers.join(u'.');
}

QString ConnectionTarget::ip() const {
    if (selected) return selected->ip();
    const QString typed = manualAddress.trimmed();
    // Text that is not an address is passed on trimmed, as typed.
    return normalIPv4(typed).value_or(typed);
}

QString ConnectionTarget::name() const {
    return selected ? selected->name() : QString();
}

std::optional<int> ConnectionTarget::portNumber() const {
    const std::optional<qint64> value = readInteger(port);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<int>(*value);
}

int ConnectionTarget::runPort() const {
    // Unlike portNumber there is no range check here: only a field that reads as no number gives
    // 22.
    return static_cast<int>(readInteger(port).value_or(22));
}

void ConnectionTarget::setFactoryRefused(bool refused) {
    // Keyed by the current ip(), so the target must already be the refusing one when this is
    // called.
    if (refused)
        _factoryRefusals.insert(ip());
    else
        _factoryRefusals.remove(ip());
}

void ConnectionTarget::followGateway(const QString& address, bool installed) {
    if (selected && selected->ip() == address) selected = selected->withGateway(installed);
}

void ConnectionTarget::rename(const QString& address, const QString& newName) {
    if (selected && selected->ip() == address) selected = selected->withName(newName);
}

}  // namespace orva
