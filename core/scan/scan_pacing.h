#pragma once

#include <chrono>
#include <optional>

#include "core/model/settings.h"

namespace orva {

using Nanoseconds = std::chrono::nanoseconds;

// How the probes of one scan space their connect attempts. A probe of one port makes up to `attempts`
// attempts, each a connection of its own (a new SYN), `gap` apart; every attempt stays open to an answer
// until the probe ends, `attempts` gaps after its start, which is never later than `window`. Until some
// host has answered, the gap is the window shared out evenly. Then it follows the
// slowest answer seen (a connection or a refusal): twice that, since an attempt left unanswered so long
// was most likely lost, but never less than `shortestWindow` shared out, so that a host slower than every
// one seen so far (a controller on Wi-Fi waking from power saving) still has that long to answer.
class ScanPacing {
public:
    ScanPacing(Milliseconds window, Milliseconds shortestWindow, int attempts);

    // A host answered an attempt this long after it was started.
    void answered(Nanoseconds roundTrip);

    Nanoseconds gap() const;
    Nanoseconds window() const { return _window; }
    int attempts() const { return _attempts; }

private:
    Nanoseconds _window;
    Nanoseconds _shortestWindow;
    int _attempts;
    std::optional<Nanoseconds> _slowest;
};

}  // namespace orva
