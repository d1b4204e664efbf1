#pragma once

#include <QString>
#include <QStringView>

namespace orva {

// Cleaning of text a controller sent, done once where it enters the program, so that no screen, log
// or report has to: a peer's bytes must not reorder, hide or colour what the user reads.

// A character that changes how text shows rather than being shown: the C0 and C1 controls, DEL and
// the Unicode bidirectional controls (embeddings, overrides, isolates, marks).
bool isControlCharacter(char16_t character);

// A value for the controller's fields: at most `maxLength` characters of it (never half a surrogate
// pair), each control character replaced by U+FFFD so that it shows where it was.
QString fieldText(QStringView value, qsizetype maxLength);

// Cleans a run's output for the engineering log, chunk by chunk: terminal sequences (ESC [ parameters,
// final byte) are removed, tab and line feed kept, a carriage return becomes a line feed (CR LF one),
// other control characters are dropped; all printable text is kept. A sequence or CR LF cut between
// two chunks is handled as if the chunks were one.
class LogTextCleaner {
public:
    QString clean(QStringView chunk);

private:
    enum class State { text, escape, sequence };
    State _state = State::text;
    bool _afterCarriageReturn = false;
};

}  // namespace orva
