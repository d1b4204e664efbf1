/*
 * Remembers the slowest answer seen by any of a scan's probes and derives the spacing between
 * connect attempts from it, within fixed bounds.
 */
#include "core/scan/scan_pacing.h"

#include <algorithm>

namespace orva {

ScanPacing::ScanPacing(Milliseconds window, Milliseconds shortestWindow, int attempts)
    : _window(window), _shortestWindow(std::min(shortestWindow, window)), _attempts(std::max(1, attempts)) {}

void ScanPacing::answered(Nanoseconds roundTrip) {
    _slowest = std::max(_slowest.value_or(Nanoseconds::zero()), roundTrip);
}

Nanoseconds ScanPacing::gap() const {
    const Nanoseconds longest = _window / _attempts;
    if (!_slowest) return longest;
    // With a 3000 ms window, 900 ms shortest window and 3 attempts, a 100 ms slowest answer gives
    // 200 ms, raised to 300 ms.
    return std::clamp(2 * *_slowest, _shortestWindow / _attempts, longest);
}

}  // namespace orva
