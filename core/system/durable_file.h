#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace orva {

// File writes that either put every byte on the disk (written and synced) or leave the disk as it
// was. They block: callers run them off the UI thread.

// Appends `line`, which ends in a line feed, to the file (made with mode 600 when missing), on a line
// of its own even when the file's last line lacks its line feed. On any failure the file is cut back
// to what it held, so no partial line stays for the next one to be glued onto. A file that cannot
// also be read is refused. True when the line is on the disk.
bool appendLine(const QString& path, QByteArray line);

// Creates a file at the first of `pathFor(1)`, `pathFor(2)`, ... that does not exist yet and writes
// `content` into it; nothing that was there is ever replaced. On any failure the new file is removed
// again. Returns the path written, or none.
std::optional<QString> writeNewFile(const std::function<QString(int copy)>& pathFor,
                                    const QByteArray& content);

}  // namespace orva
