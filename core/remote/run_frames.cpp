/*
 * Parses the run control's output into frames, one piece of bytes at a time. feed gathers bytes
 * into a line until a newline and passes it to takeLine, which checks the line and either hands on
 * a whole frame or, for O and E, keeps it pending. While a frame is pending, feed copies exactly
 * its byte count, newlines included, before reading lines again. Before the first valid frame, bad
 * or overlong lines are skipped; after it, either one throws.
 */
#include "core/remote/run_frames.h"

#include "core/model/failure.h"

namespace orva {

namespace {

Failure brokenFrames() {
    return Failure(Failure::Kind::runControlBroken,
                   QStringLiteral("The controller's run control sent a broken frame"));
}

bool isInteger(const QByteArray& word, bool allowNegative) {
    bool ok = false;
    const qlonglong value = word.toLongLong(&ok);
    // The leading '+' is refused on its own. Negative values are allowed only where the caller
    // asks for them.
    return ok && (allowNegative || value >= 0) && !word.startsWith('+');
}

// The words each kind of frame carries: their number, and which of them are integers.
bool wellFormed(char kind, const QByteArrayList& words) {
    switch (kind) {
        case 'R':
        case 'H':
        case 'G':
        case 'C':
            return words.isEmpty();
        case 'O':
        case 'E':
            // The count must be between 1 and maxBytes. A zero count would leave the frame pending
            // and never hand it on.
            return words.size() == 1 && isInteger(words[0], false) && words[0].toLongLong() > 0 &&
                   words[0].toLongLong() <= RunFrameReader::maxBytes;
        case 'L':
            return words.size() == 2 && (words[0] == "O" || words[0] == "E") && isInteger(words[1], false) &&
                   words[1].toLongLong() > 0;
        case 'S':
            return words.size() == 1 && isInteger(words[0], true);
        case 'B':
            return words.size() == 2 && isInteger(words[1], true);
        case 'X':
            return !words.isEmpty();
        default:
            return false;
    }
}

}  // namespace

QList<RunFrameReader::Frame> RunFrameReader::feed(const QByteArray& piece) {
    QList<Frame> frames;
    qsizetype at = 0;
    while (at < piece.size()) {
        if (_pendingLeft > 0) {
            // The pending bytes are taken as they come: the piece "O 5\nab\ncdR\n" yields O with
            // "ab\ncd", then R.
            const qsizetype take = std::min(_pendingLeft, piece.size() - at);
            _pending.bytes.append(piece.constData() + at, take);
            _pendingLeft -= take;
            at += take;
            if (_pendingLeft == 0) frames.append(std::exchange(_pending, Frame{}));
            continue;
        }
        const qsizetype end = piece.indexOf('\n', at);
        const qsizetype stop = end < 0 ? piece.size() : end;
        _line.append(piece.constData() + at, stop - at);
        // The length is checked after appending, so a line split across pieces is measured whole.
        if (_line.size() > maxLine) {
            if (_seenFrame) throw brokenFrames();
            // A long line of a greeting before the frames: no frame, and not kept.
            _line.clear();
            _overlong = true;
        }
        at = stop;
        // Without a newline yet, the partial line waits in _line for the next piece.
        if (end < 0) break;
        ++at;
        const QByteArray line = std::exchange(_line, QByteArray());
        // The tail of a skipped overlong line is discarded up to its newline.
        if (std::exchange(_overlong, false)) continue;
        if (!takeLine(line, frames) && _seenFrame) throw brokenFrames();
    }
    return frames;
}

bool RunFrameReader::takeLine(const QByteArray& line, QList<Frame>& frames) {
    QByteArrayList words = line.split(' ');
    const QByteArray head = words.takeFirst();
    if (head.size() != 1 || !wellFormed(head[0], words)) return false;
    _seenFrame = true;
    Frame frame{head[0], words, {}};
    if (frame.kind == 'O' || frame.kind == 'E') {
        _pending = std::move(frame);
        _pendingLeft = _pending.words[0].toLongLong();
        _pending.bytes.reserve(_pendingLeft);
    } else {
        frames.append(std::move(frame));
    }
    return true;
}

}  // namespace orva
