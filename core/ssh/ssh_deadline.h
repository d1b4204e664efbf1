#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

#include "core/model/settings.h"

namespace orva {

// A point in time on the monotonic clock that a blocking step must not pass.
class Deadline {
public:
    explicit Deadline(Milliseconds span) : _at(std::chrono::steady_clock::now() + span) {}

    Milliseconds remaining() const {
        const auto left = std::chrono::duration_cast<Milliseconds>(_at - std::chrono::steady_clock::now());
        return std::max(left, Milliseconds(0));
    }
    // The remaining time for poll(): whole milliseconds, never negative.
    int remainingMs() const {
        return static_cast<int>(std::min<Milliseconds::rep>(remaining().count(), INT_MAX));
    }
    // The remaining time rounded up to whole milliseconds and one more, for a library that counts
    // whole milliseconds: when it reports that this time ran out, the deadline has passed.
    Milliseconds remainingForLibrary() const {
        const auto left = std::chrono::ceil<Milliseconds>(_at - std::chrono::steady_clock::now());
        return std::max(left, Milliseconds(0)) + Milliseconds(1);
    }
    bool passed() const { return std::chrono::steady_clock::now() >= _at; }

private:
    std::chrono::steady_clock::time_point _at;
};

}  // namespace orva
