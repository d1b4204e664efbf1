#pragma once

#include <QString>
#include <deque>
#include <vector>

namespace orva {

class BoundedText;

// The lines of a log that grows at its end, read in place: the log is never copied. A line ends at a
// line feed, a carriage return with a line feed, or a lone carriage return; a carriage return at the
// end of what is taken in ends its line until a line feed follows it.
//
// A log is taken in from its end: a slice at the end first, then the newer output as it comes and the
// older slices above it, a bounded number of characters each time, so even the longest log shows its
// last lines at once and no single step takes long. The line ends are counted, not listed: every
// `markChars` characters a mark keeps how many line ends came before it, and a line is found by a
// search among the marks and a scan of at most `markChars` characters. The marks take a fixed small
// share of the log's memory, whatever its lines are like.
//
// When the log's middle is left out once it reached its bound, what was taken in of its start and its
// end is kept, moved to where it now stands. A log that does not continue what was taken in (it was
// replaced or cleared) is taken in anew from its end.
class LogLines {
public:
    explicit LogLines(const BoundedText& log);

    struct Span {
        qsizetype start = 0;  // the line's first character
        qsizetype end = 0;    // just after its last character, before its line end
        qsizetype next = 0;   // where the next line starts: after the line end
    };
    // Where the positions of what was taken in went when the log's middle was left out: one in the
    // kept start stays, one in the kept end moves by `shift`, one in the part left out goes to where
    // the line about it begins.
    struct Moved {
        qsizetype head = -1;  // the kept start's end; -1: nothing moved
        qsizetype kept = 0;   // the first position of the kept end, as it was
        qsizetype shift = 0;
        qsizetype map(qsizetype position) const {
            if (head < 0 || position <= head) return position;
            return position >= kept ? position + shift : head;
        }
    };
    struct Taken {
        bool anew = false;  // the log did not continue what was taken in: it is taken in anew
        Moved moved;
        bool whole = false;  // the whole log is taken in
    };

    // Takes in at most `chars` more characters: newer output first, then older.
    Taken takeIn(qsizetype chars);

    const QString& text() const;
    // What is taken in, [from, to) of the log.
    qsizetype from() const { return _marks.front().pos; }
    qsizetype to() const { return _to; }

    // The lines taken in, at least one; the empty line after a final line end is not counted: it
    // has no text to show.
    qsizetype count() const;
    Span span(qsizetype line) const;
    // The line that holds a position of the log, from `from()` to `to()`.
    qsizetype lineOf(qsizetype position) const;
    // The characters of the longest line taken in.
    qsizetype longest() const { return _longest; }

    static constexpr qsizetype markChars = 512;

private:
    struct Mark {
        qsizetype pos;
        qint64 ends;  // line ends before `pos`, counted from any fixed origin
    };

    bool continuesTaken() const;
    Moved followCut();
    // Line ends in [start, end) of the log as it is now, judged within what is taken in.
    qint64 endsIn(qsizetype start, qsizetype end) const;
    // Counts the line ends of [start, end), judged within what is taken in up to `bound`, from `ends`
    // before `start`, where a line began at `lineStart`; a mark every `markChars` after `start` goes to
    // `marks`, and the lines found are measured. Gives the line ends before `end`.
    qint64 scan(qsizetype start, qsizetype end, qsizetype bound, qint64 ends, qsizetype lineStart,
                std::vector<Mark>& marks);
    void startAtEnd(qsizetype chars);
    qsizetype takeNewer(qsizetype chars);
    qsizetype takeOlder(qsizetype chars);
    void remember();
    // Whether the character at `at` ends a line, judged within what is taken in up to `bound`.
    bool endsLine(qsizetype at, qsizetype bound) const;
    // The position of the line end that ends line `line`, or the end for the last line.
    qsizetype endOf(qsizetype line) const;
    // How far what was taken in can be read: a log cleared or cut since is read only as far as it
    // goes (a view may draw before it takes the log in anew).
    qsizetype readable() const;
    qsizetype lineEnds() const { return _toEnds - _marks.front().ends; }

    const BoundedText& _log;
    bool _started = false;
    std::deque<Mark> _marks;  // by position; the first one is at `from()`
    qsizetype _to = 0;
    qint64 _toEnds = 0;  // line ends before `_to`
    qsizetype _longest = 0;
    // What tells cheaply whether the log still continues what was taken in: its start and end, and
    // how much of the log's middle was left out.
    QString _head;
    QString _tail;
    qint64 _leftOut = 0;
};

}  // namespace orva
