#pragma once

#include <QString>
#include <stdexcept>

namespace orva {

// The one failure type of the program. Its text is what the user-facing message is derived from
// (friendlySshError reads the lower-cased text for fixed words), so every layer composes its own
// wording instead of passing on library or C-library messages, which differ and are localised.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()), _text(text) {}

    const QString& text() const noexcept { return _text; }

    // A failure of the program's own state: "Bad state: " followed by the message.
    static Failure badState(const QString& message) { return Failure(QStringLiteral("Bad state: ") + message); }

private:
    QString _text;
};

// The ordinary text form of any failure value.
inline QString failureText(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const Failure*>(&failure)) return own->text();
    return QString::fromUtf8(failure.what());
}

}  // namespace orva
