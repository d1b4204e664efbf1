/*
 * Formats a count of seconds two ways: as a clock reading and as short words for messages. Both
 * treat negative input as zero, then split it into whole hours, minutes within the hour and
 * seconds within the minute.
 */
#include "core/text/duration_text.h"

#include <QStringList>
#include <algorithm>

namespace orva {

QString clockText(qint64 seconds) {
    // Negative input reads as zero, so clockText(-5) gives "0:00".
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    // Seconds always take two digits; from an hour on the minutes do too: 65 gives "1:05" and 3725
    // gives "1:02:05".
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(rest);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
}

QString durationInWords(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    QStringList parts;
    if (hours > 0) parts.append(QStringLiteral("%1 ч").arg(hours));
    if (minutes > 0) parts.append(QStringLiteral("%1 мин").arg(minutes));
    // Seconds only beside minutes, never beside hours: "2 ч 3 мин", not "2 ч 3 мин 4 с".
    if (hours == 0 && (rest > 0 || parts.isEmpty())) parts.append(QStringLiteral("%1 с").arg(rest));
    // Zero seconds still gives "0 с" through the parts.isEmpty() case; 3600 gives "1 ч" alone and
    // 3725 gives "1 ч 2 мин".
    return parts.join(u' ');
}

}  // namespace orva
