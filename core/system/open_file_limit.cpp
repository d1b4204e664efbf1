#include "core/system/open_file_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <optional>
#if defined(__APPLE__)
#include <sys/syslimits.h>
#endif

namespace orva {

namespace {

constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

qint64 asCount(rlim_t value) {
    if (value == RLIM_INFINITY || value > static_cast<rlim_t>(unlimited)) return unlimited;
    return static_cast<qint64>(value);
}

// Descriptors open now, read from /dev/fd (Linux and macOS both list the process's own there); the
// listing's own descriptor is not counted. None when the folder cannot be read.
std::optional<qint64> openDescriptors() {
    DIR* folder = ::opendir("/dev/fd");
    if (!folder) return std::nullopt;
    qint64 count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count - 1;
}

}  // namespace

qint64 openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return asCount(limit.rlim_cur);
}

qint64 raiseOpenFileLimit(qint64 wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (asCount(limit.rlim_cur) >= wanted) return asCount(limit.rlim_cur);
    qint64 reachable = asCount(limit.rlim_max);
#if defined(__APPLE__)
    // macOS refuses a soft limit above OPEN_MAX even when the hard limit is "unlimited".
    reachable = std::min<qint64>(reachable, OPEN_MAX);
#endif
    const qint64 target = std::min(wanted, reachable);
    if (target > asCount(limit.rlim_cur)) {
        limit.rlim_cur = static_cast<rlim_t>(target);
        ::setrlimit(RLIMIT_NOFILE, &limit);  // on refusal the old limit stays, and is reported
    }
    return openFileLimit();
}

qint64 unusedFileDescriptors() {
    const qint64 limit = openFileLimit();
    const std::optional<qint64> open = openDescriptors();
    // Unknown use: assume a busy program's worth (the display connection, fonts, a few connections).
    return std::max<qint64>(0, limit - open.value_or(64));
}

}  // namespace orva
