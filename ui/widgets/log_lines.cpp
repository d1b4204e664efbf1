#include "ui/widgets/log_lines.h"

#include <algorithm>
#include <vector>

#include "core/text/bounded_text.h"

namespace orva {

namespace {

constexpr qsizetype probe = 256;  // characters compared at the start and the end of what is taken in

// A boundary near `at` that splits neither a character made of two UTF-16 units nor a carriage return
// from its line feed.
qsizetype cutAt(const QString& text, qsizetype at) {
    if (at <= 0 || at >= text.size()) return at;
    const QChar before = text.at(at - 1);
    const bool splitsPair =
        before.isHighSurrogate() || (before == QLatin1Char('\r') && text.at(at) == QLatin1Char('\n'));
    return splitsPair ? at + 1 : at;
}

// Whether the character at `at` ends a line, judged within the text up to `bound`: a carriage return
// there ends its line unless a line feed follows.
bool endsLineIn(const QChar* text, qsizetype at, qsizetype bound) {
    const char16_t c = text[at].unicode();
    if (c > u'\r') return false;
    if (c == u'\n') return true;
    return c == u'\r' && (at + 1 >= bound || text[at + 1] != QLatin1Char('\n'));
}

// Where the text of a line that ends at `at` ends: before a carriage return that pairs with the
// line feed there.
qsizetype contentEnd(const QChar* text, qsizetype lineStart, qsizetype at) {
    const bool pair = text[at] == QLatin1Char('\n') && at > lineStart && text[at - 1] == QLatin1Char('\r');
    return at - pair;
}

}  // namespace

LogLines::LogLines(const BoundedText& log) : _log(log) {
    _marks.push_back({0, 0});
}

const QString& LogLines::text() const {
    return _log.text();
}

LogLines::Taken LogLines::takeIn(qsizetype chars) {
    Taken taken;
    if (_started && _log.leftOut() > _leftOut) taken.moved = followCut();
    if (!_started || !continuesTaken()) {
        startAtEnd(chars);
        taken = {};
        taken.anew = true;
    }
    // Newer output goes first, so the view keeps up with a running operation; what is left of the
    // slice goes to older output.
    const qsizetype older = chars - takeNewer(chars);
    if (older > 0) takeOlder(older);
    remember();
    taken.whole = from() == 0 && _to == text().size();
    return taken;
}

bool LogLines::continuesTaken() const {
    const QString& log = text();
    if (_log.leftOut() != _leftOut || log.size() < _to) return false;
    const QStringView view(log);
    return view.mid(from(), _head.size()) == _head && view.mid(_to - _tail.size(), _tail.size()) == _tail;
}

LogLines::Moved LogLines::followCut() {
    const qsizetype head = _log.headEnd();
    const qint64 leftOut = _log.leftOut();
    Moved moved;
    moved.head = head;
    moved.kept = head + (_leftOut > 0 ? BoundedText::noteFor(_leftOut).size() : 0) + (leftOut - _leftOut);
    const qsizetype tailStart = head + BoundedText::noteFor(leftOut).size();
    moved.shift = tailStart - moved.kept;
    const qsizetype from = this->from();
    const qsizetype to = _to;
    const bool keepsHead = from < head;
    const bool keepsTail = to > moved.kept;
    if (head < 0 || (!keepsHead && !keepsTail)) {
        _started = false;  // nothing of it is left
        return {};
    }
    if (keepsHead && to <= head) {  // all of it in the kept start, where nothing moved
        remember();
        return moved;
    }
    // Counted from here on as the log is now.
    _to = keepsTail ? to + moved.shift : head;
    std::deque<Mark> marks;
    qint64 ends = 0;
    if (keepsHead) {
        for (const Mark& mark : _marks)
            if (mark.pos < head) marks.push_back(mark);
        ends = marks.back().ends + endsIn(marks.back().pos, head);
        if (!keepsTail) {  // its end was left out: what follows the start comes in as newer output
            _marks = std::move(marks);
            _toEnds = ends;
            remember();
            return moved;
        }
    }
    // The line ends before the first position kept of the end, counted back from the next mark.
    const qsizetype tailFrom = std::max(from, moved.kept);
    const auto firstTail = std::partition_point(_marks.begin(), _marks.end(),
                                                [tailFrom](const Mark& mark) { return mark.pos < tailFrom; });
    const bool markAfter = firstTail != _marks.end();
    const qint64 atTailFrom = (markAfter ? firstTail->ends : _toEnds) -
                              endsIn(tailFrom + moved.shift, markAfter ? firstTail->pos + moved.shift : _to);
    if (keepsHead) {
        // The line about the left-out middle, between the start and the end.
        marks.push_back({head, ends});
        std::vector<Mark> found;
        ends = scan(head, tailStart, _to, ends, head, found);
        marks.insert(marks.end(), found.begin(), found.end());
    } else {
        ends = atTailFrom;
    }
    const qint64 delta = ends - atTailFrom;
    marks.push_back({tailFrom + moved.shift, ends});
    for (auto mark = firstTail; mark != _marks.end(); ++mark)
        if (mark->pos > tailFrom) marks.push_back({mark->pos + moved.shift, mark->ends + delta});
    _marks = std::move(marks);
    _toEnds += delta;
    remember();
    return moved;
}

qint64 LogLines::endsIn(qsizetype start, qsizetype end) const {
    qint64 ends = 0;
    for (qsizetype at = start; at < end; ++at) ends += endsLine(at, _to);
    return ends;
}

void LogLines::startAtEnd(qsizetype chars) {
    const QString& log = text();
    const qsizetype start = cutAt(log, std::max<qsizetype>(0, log.size() - chars));
    _marks.clear();
    _marks.push_back({start, 0});
    _to = start;
    _toEnds = 0;
    _longest = 0;
    _started = true;
}

void LogLines::remember() {
    const QString& log = text();
    const qsizetype size = std::min(probe, _to - from());
    _head = log.mid(from(), size);
    _tail = log.mid(_to - size, size);
    _leftOut = _log.leftOut();
}

bool LogLines::endsLine(qsizetype at, qsizetype bound) const {
    return endsLineIn(text().constData(), at, bound);
}

qint64 LogLines::scan(qsizetype start, qsizetype end, qsizetype bound, qint64 ends, qsizetype lineStart,
                      std::vector<Mark>& marks) {
    const QString& log = text();
    const QChar* data = log.constData();
    for (qsizetype block = start; block < end; block += markChars) {
        if (block > start) marks.push_back({block, ends});
        const qsizetype blockEnd = std::min(block + markChars, end);
        const auto ended = [&](qsizetype at) {
            ++ends;
            _longest = std::max(_longest, contentEnd(data, lineStart, at) - lineStart);
            lineStart = at + 1;
        };
        const QStringView part = QStringView(log).mid(block, blockEnd - block);
        if (!part.contains(QLatin1Char('\r'))) {
            // Output as it comes from a controller: line feeds only, found a run of them at a time.
            for (qsizetype at = part.indexOf(QLatin1Char('\n')); at >= 0;
                 at = part.indexOf(QLatin1Char('\n'), at + 1))
                ended(block + at);
            continue;
        }
        for (qsizetype at = block; at < blockEnd; ++at)
            if (endsLineIn(data, at, bound)) ended(at);
    }
    _longest = std::max(_longest, end - lineStart);
    return ends;
}

qsizetype LogLines::takeNewer(qsizetype chars) {
    const QString& log = text();
    if (_to >= log.size()) return 0;
    const qsizetype end = cutAt(log, std::min(log.size(), _to + chars));
    const qsizetype taken = end - _to;
    // Counted again from the last mark: a carriage return that ended what was taken in may now be
    // followed by its line feed.
    const Mark last = _marks.back();
    const qsizetype lineStart = span(last.ends - _marks.front().ends).start;
    std::vector<Mark> found;
    _toEnds = scan(last.pos, end, end, last.ends, lineStart, found);
    _to = end;
    _marks.insert(_marks.end(), found.begin(), found.end());
    return taken;
}

qsizetype LogLines::takeOlder(qsizetype chars) {
    const QString& log = text();
    const qsizetype oldFrom = from();
    if (oldFrom == 0) return 0;
    const qsizetype start = cutAt(log, std::max<qsizetype>(0, oldFrom - chars));
    // Counted from the new start, then put before the marks there are, counting back from them.
    std::vector<Mark> found{{start, 0}};
    const qint64 ends = scan(start, oldFrom, _to, 0, start, found);
    const qint64 origin = _marks.front().ends - ends;
    for (auto mark = found.rbegin(); mark != found.rend(); ++mark)
        _marks.push_front({mark->pos, origin + mark->ends});
    // The line that was the first one taken in now starts in the older output.
    _longest = std::max(_longest, span(ends).end - span(ends).start);
    return oldFrom - start;
}

qsizetype LogLines::readable() const {
    return std::min(_to, text().size());
}

qsizetype LogLines::count() const {
    const qsizetype ends = lineEnds();
    const bool emptyLast = ends > 0 && _to <= readable() && endsLine(_to - 1, _to);
    return emptyLast ? ends : ends + 1;
}

qsizetype LogLines::endOf(qsizetype line) const {
    const qsizetype end = readable();
    if (line >= lineEnds()) return end;
    // The last mark with at most `line` line ends before it: the one that ends the line lies after it,
    // before the next mark.
    const qint64 before = _marks.front().ends + line;
    auto after = std::partition_point(_marks.begin(), _marks.end(),
                                      [before](const Mark& mark) { return mark.ends <= before; });
    const Mark& mark = *std::prev(after);
    qint64 ends = mark.ends;
    for (qsizetype at = mark.pos; at < end; ++at) {
        if (!endsLine(at, _to)) continue;
        if (ends == before) return at;
        ++ends;
    }
    return end;
}

LogLines::Span LogLines::span(qsizetype line) const {
    const qsizetype readTo = readable();
    Span span;
    span.start = std::min(line <= 0 ? from() : endOf(line - 1) + 1, readTo);
    const qsizetype end = endOf(line);
    if (end >= readTo) {
        span.end = span.next = std::max(span.start, readTo);
        return span;
    }
    span.end = contentEnd(text().constData(), span.start, end);
    span.next = end + 1;
    return span;
}

qsizetype LogLines::lineOf(qsizetype position) const {
    position = std::max(from(), std::min(position, readable()));
    auto after = std::partition_point(_marks.begin(), _marks.end(),
                                      [position](const Mark& mark) { return mark.pos <= position; });
    const Mark& mark = *std::prev(after);
    qint64 ends = mark.ends;
    for (qsizetype at = mark.pos; at < position; ++at) ends += endsLine(at, _to);
    return std::min<qsizetype>(ends - _marks.front().ends, count() - 1);
}

}  // namespace orva
