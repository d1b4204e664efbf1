#pragma once

#include <QtGlobal>

namespace orva {

// The process's soft limit on open files (descriptors), as the system reports it now.
qint64 openFileLimit();

// Raises the soft limit on open files to `wanted` as far as the hard limit (and on macOS the kernel's
// OPEN_MAX) allows; a limit already at or above `wanted` is left alone. Returns the limit in force.
qint64 raiseOpenFileLimit(qint64 wanted);

// Descriptors the process may still open: the soft limit minus those open now.
qint64 unusedFileDescriptors();

}  // namespace orva
