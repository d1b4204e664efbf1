/*
 * Filters text that came from a controller. Short field values keep their length bound and have
 * each control or bidirectional character replaced, while streamed log output passes through a
 * small state machine that drops such characters and strips terminal sequences. A LogTextCleaner
 * keeps its state between calls, so the chunks of one stream must go through the same object, in
 * order.
 */
#include "core/text/peer_text.h"

#include <algorithm>
#include <utility>

namespace orva {

namespace {

constexpr char16_t kEscape = 0x1b;
constexpr char16_t kReplacement = 0xfffd;

bool isBidiControl(char16_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool isControlCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || isBidiControl(c);
}

QString fieldText(QStringView value, qsizetype maxLength) {
    qsizetype length = std::min(value.size(), maxLength);
    // Cutting right after a high surrogate would keep half a pair, so the cut moves back by one
    // and the result can be one unit shorter than maxLength.
    if (length > 0 && length < value.size() && QChar::isHighSurrogate(value.at(length - 1).unicode()))
        --length;
    QString text = value.left(length).toString();
    for (QChar& c : text)
        if (isControlCharacter(c.unicode())) c = QChar(kReplacement);
    return text;
}

QString LogTextCleaner::clean(QStringView chunk) {
    QString text;
    text.reserve(chunk.size());
    for (const QChar qc : chunk) {
        const char16_t c = qc.unicode();
        // The flag holds only for the character right after a CR: it is read and cleared for each
        // character and set again only when that character is a CR.
        const bool afterCarriageReturn = std::exchange(_afterCarriageReturn, false);
        if (_state == State::escape) {
            // ESC followed by anything but '[' ends the escape, and that character is then handled
            // as ordinary text below, so ESC then 'x' keeps the 'x'.
            _state = c == u'[' ? State::sequence : State::text;
            if (_state == State::sequence) continue;
        } else if (_state == State::sequence) {
            // Parameter and intermediate bytes go on; a final byte ends the sequence. Anything else
            // ends a broken sequence and is read as text.
            if (c >= 0x20 && c <= 0x3f) continue;
            _state = State::text;
            // A final byte is swallowed with its sequence; a byte below 0x20 or above 0x7e falls
            // through and is handled as text.
            if (c >= 0x40 && c <= 0x7e) continue;
        }
        if (c == kEscape) {
            _state = State::escape;
        } else if (c == u'\r') {
            // The line feed is written at once and a following LF is skipped, so CR LF and a lone
            // CR both give one line feed, even when CR and LF arrive in different chunks.
            text += u'\n';
            _afterCarriageReturn = true;
        } else if (c == u'\n') {
            if (!afterCarriageReturn) text += u'\n';
        } else if (c == u'\t' || !isControlCharacter(c)) {
            text += qc;
        }
    }
    return text;
}

}  // namespace orva
