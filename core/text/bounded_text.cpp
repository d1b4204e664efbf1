#include "core/text/bounded_text.h"

#include <algorithm>

namespace orva {

BoundedText::BoundedText(qsizetype limit) : _limit(std::max<qsizetype>(limit, 2)) {}

void BoundedText::assign(const QString& text) {
    _text.clear();
    _headEnd = -1;
    _noteLength = 0;
    _leftOut = 0;
    append(text);
}

void BoundedText::append(QStringView more) {
    if (more.isEmpty()) return;
    _text.append(more);
    if (_text.size() > _limit) dropMiddle();
}

void BoundedText::leaveOut(qint64 count) {
    if (_headEnd < 0) {
        // The start is what came before, up to the half of the limit that a start keeps.
        _headEnd = std::min(_text.size(), _limit / 2);
        if (_headEnd > 0 && _headEnd < _text.size() && _text.at(_headEnd - 1).isHighSurrogate()) --_headEnd;
        _noteLength = 0;
    }
    _leftOut += count + (_text.size() - _headEnd - _noteLength);
    const QString note = noteFor(_leftOut);
    _text.replace(_headEnd, _text.size() - _headEnd, note);
    _noteLength = note.size();
}

QString BoundedText::noteFor(qint64 characters) {
    return QStringLiteral("\n--- середина вывода пропущена: %1 символов ---\n").arg(characters);
}

void BoundedText::dropMiddle() {
    if (_headEnd < 0) {
        // The first half of the limit stays as the start, never splitting a character of two units.
        _headEnd = _limit / 2;
        if (_headEnd > 0 && _text.at(_headEnd - 1).isHighSurrogate()) --_headEnd;
        _noteLength = 0;
    }
    // Each cut leaves an eighth of the limit free, so the text is moved once per eighth that arrives
    // rather than at every chunk.
    const qsizetype tailStart = _headEnd + _noteLength;
    const qsizetype keptTail =
        std::max<qsizetype>(0, _limit - _headEnd - noteFor(_leftOut + _text.size()).size() - _limit / 8);
    qsizetype drop = std::max<qsizetype>(0, _text.size() - tailStart - keptTail);
    if (tailStart + drop < _text.size() && _text.at(tailStart + drop).isLowSurrogate()) ++drop;
    _leftOut += drop;
    const QString note = noteFor(_leftOut);
    _text.replace(_headEnd, _noteLength + drop, note);
    _noteLength = note.size();
}

}  // namespace orva
