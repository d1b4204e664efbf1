#pragma once

#include <QString>
#include <QStringView>

namespace orva {

// A growing text held to at most `limit` characters. Past the limit it keeps the start and the most
// recent part and puts one line between them that says how much of the middle was left out, so a
// peer that prints without end cannot fill the memory while the beginning and the end stay readable.
class BoundedText {
public:
    explicit BoundedText(qsizetype limit);

    const QString& text() const { return _text; }
    // Characters of the middle left out so far.
    qint64 leftOut() const { return _leftOut; }
    // Where the kept start ends and the line about the left-out middle begins; -1 while nothing is
    // left out. A reader that keeps positions in the text finds there how the text moved.
    qsizetype headEnd() const { return _headEnd; }

    // Starts anew with the given text (held to the limit like any appended text).
    void assign(const QString& text);
    void append(QStringView more);
    void clear() { assign({}); }
    // The source itself left out `count` more here (a controller that kept only the start and the most
    // recent part of a run's output; it counts bytes, one for each character of the plain text such
    // output mostly is). What came after the kept start joins the middle, so one note stands for all.
    void leaveOut(qint64 count);

    // The line that stands for a left-out middle of `characters`.
    static QString noteFor(qint64 characters);

private:
    void dropMiddle();

    qsizetype _limit;
    QString _text;
    // Once the middle is dropped: where the kept start ends and the note begins, and the note's length.
    qsizetype _headEnd = -1;
    qsizetype _noteLength = 0;
    qint64 _leftOut = 0;
};

}  // namespace orva
