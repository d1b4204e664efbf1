#pragma once

#include <QString>
#include <stdexcept>

namespace orva {

// The one failure type of the program. Its text is what the user-facing message is derived from
// (friendlySshError reads the lower-cased text for fixed words), so every layer composes its own
// wording instead of passing on library or C-library messages, which differ and are localised.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : Failure(text, text) {}

    // A text with one variable part (a path, a host name) where the pattern has %1. The rules that choose
    // the user's message read only the fixed words, so a path holding "auth" cannot make a failure a
    // refused log-in; the user still reads the whole text.
    static Failure withPart(const QString& pattern, const QString& part) {
        return Failure(pattern.arg(part), QString(pattern).remove(QStringLiteral("%1")));
    }

    // The same failure with what the engineering log keeps of it beyond the text: a library's own
    // reason, in its words.
    Failure withDetail(const QString& detail) && {
        _detail = detail;
        return std::move(*this);
    }

    const QString& text() const noexcept { return _text; }
    const QString& detail() const noexcept { return _detail; }
    // The text without its variable part.
    const QString& fixedWords() const noexcept { return _fixedWords; }

    // A failure of the program's own state: "Bad state: " followed by the message.
    static Failure badState(const QString& message) {
        return Failure(QStringLiteral("Bad state: ") + message);
    }

private:
    Failure(const QString& text, const QString& fixedWords)
        : std::runtime_error(text.toStdString()), _text(text), _fixedWords(fixedWords) {}

    QString _text;
    QString _fixedWords;
    QString _detail;
};

// The ordinary text form of any failure value.
inline QString failureText(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const Failure*>(&failure)) return own->text();
    return QString::fromUtf8(failure.what());
}

// What the engineering log keeps of a failure beyond its text; empty for most.
inline QString failureDetail(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const Failure*>(&failure)) return own->detail();
    return {};
}

// The words of a failure that the rules for the user's message test: our own failures without their
// variable parts, any other failure by its whole text.
inline QString failureWords(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const Failure*>(&failure)) return own->fixedWords();
    return QString::fromUtf8(failure.what());
}

}  // namespace orva
