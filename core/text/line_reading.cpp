/*
 * Small helpers for reading line-based text: splitting at any line ending, trimming, and a strict
 * signed decimal parse that returns nothing rather than a partial value.
 */
#include "core/text/line_reading.h"

namespace orva {

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.mid(start, i - start));
        // A CR directly followed by LF is one ending, so "a\r\nb" gives two lines, not an empty
        // one between them.
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    // Text ending in a line ending leaves start equal to size, so "a\n" gives just one line; empty
    // text gives an empty list.
    if (start < size) lines.append(text.mid(start));
    return lines;
}

QString trimmed(const QString& text) {
    // QString::trimmed removes QChar::isSpace characters, which covers the Unicode white space set.
    return text.trimmed();
}

std::optional<qint64> readInteger(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    if (t.at(0) == u'+' || t.at(0) == u'-') i = 1;
    if (i == t.size()) return std::nullopt;
    // Only ASCII digits pass after the sign, so spaces inside, a second sign or letters all fail;
    // a lone "+" or "-" already failed on the size check above.
    for (qsizetype j = i; j < t.size(); ++j)
        if (t.at(j) < u'0' || t.at(j) > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    // Digits that overflow qint64 make toLongLong fail, and that gives nullopt.
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace orva
