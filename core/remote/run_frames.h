#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

namespace orva {

// Reads the frames that the controller's run control script prints on its standard output (see
// core/remote/scripts/run_control.sh): a line of a letter and words, and for O and E that many bytes of the
// run's output. Bytes come in pieces of any size; a frame is handed on only once it is whole.
class RunFrameReader {
public:
    struct Frame {
        char kind = 0;         // R, O, E, L, H, S, B, G, C or X
        QByteArrayList words;  // what follows the letter on its line
        QByteArray bytes;      // O and E: the run's output
    };

    // The largest frame of output the script sends (its FRAME_MAX), and the longest line it prints.
    static constexpr qsizetype maxBytes = 1024 * 1024;
    static constexpr qsizetype maxLine = 256;

    // Takes the next piece; returns the frames it completes, in order. Lines before the first frame
    // that are no frame (a login shell's greeting) are skipped. Throws Failure when the frames break.
    QList<Frame> feed(const QByteArray& piece);

private:
    bool takeLine(const QByteArray& line, QList<Frame>& frames);

    QByteArray _line;
    Frame _pending;
    qsizetype _pendingLeft = 0;
    bool _seenFrame = false;
    bool _overlong = false;
};

}  // namespace orva
