#pragma once

#include <QStringList>
#include <optional>

namespace orva {

// Splits text into lines at LF, CR LF or a lone CR. A last line without an ending counts;
// no empty line is produced after a final line ending.
QStringList splitLines(const QString& text);

// Removes leading and trailing Unicode white space.
QString trimmed(const QString& text);

// Reads a decimal integer with an optional sign, ignoring white space around it.
std::optional<qint64> readInteger(const QString& text);

}  // namespace orva
