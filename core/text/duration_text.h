#pragma once

#include <QString>

namespace orva {

// A duration as the running screen's clock shows it: "m:ss", from an hour on "h:mm:ss".
QString clockText(qint64 seconds);
// A duration in words for a message: "40 с", "10 мин", "1 мин 5 с", "2 ч 3 мин".
QString durationInWords(qint64 seconds);

}  // namespace orva
