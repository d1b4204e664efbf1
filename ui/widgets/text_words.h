#pragma once

#include <QChar>

namespace orva {

// What a double click selects of a text: the run of these characters under the pointer.
inline bool inWord(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace orva
