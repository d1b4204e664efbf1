/*
 * Keeps an operation's clocks and link state current from a DetachedRun's events. begin resets
 * everything for a new operation, and limits copies the run's timeouts from the settings. events
 * builds callbacks that check the QPointer owner first, so callbacks that arrive after the owner
 * is destroyed do nothing. Both clocks use steady_clock, so changes to the wall clock do not shift
 * the elapsed or quiet seconds.
 */
#include "core/installer/operation_run.h"

#include <algorithm>

namespace orva {

namespace {

qint64 secondsSince(std::chrono::steady_clock::time_point then) {
    // duration_cast truncates, so 1.9 s elapsed reads as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - then).count();
}

}  // namespace

void OperationRun::begin(qint64 startedSecondsAgo, bool attached, std::optional<QString> previousVersion) {
    const auto now = std::chrono::steady_clock::now();
    // A negative startedSecondsAgo is clamped to 0, so the start never lies in the future; -5
    // gives a start of now.
    _start = now - std::chrono::seconds(std::max<qint64>(startedSecondsAgo, 0));
    // Quiet from now: a run attached to later has printed what it printed before it is followed.
    _lastOutput = now;
    _linkLost = false;
    _linkDrops = 0;
    _attached = attached;
    _ended.reset();
    _previousVersion = std::move(previousVersion);
}

DetachedRun::Limits OperationRun::limits() const {
    DetachedRun::Limits limits;
    limits.total = _settings.operationTimeout;
    limits.silence = _settings.linkSilence;
    limits.retryInterval = _settings.reconnectInterval;
    limits.retryConnect = _settings.reconnectConnect;
    limits.collect = _settings.probeRunTimeout;
    // A run found past its limit is still read to its end, within the time of a probe.
    limits.attachAtLeast = _settings.probeRunTimeout;
    return limits;
}

DetachedRun::Events OperationRun::events(Hooks hooks) {
    DetachedRun::Events events;
    events.started = [owner = _owner, this] {
        if (owner) _lastOutput = std::chrono::steady_clock::now();
    };
    events.output = [owner = _owner, this, output = hooks.output](const QString& chunk) {
        if (!owner) return;
        _lastOutput = std::chrono::steady_clock::now();
        output(chunk);
    };
    events.leftOut = [owner = _owner, leftOut = hooks.leftOut](qint64 bytes) {
        if (owner) leftOut(bytes);
    };
    events.link = [owner = _owner, this, changed = hooks.changed](bool lost) {
        if (!owner) return;
        // Only a drop is counted; a link that comes back clears the flag but keeps _linkDrops,
        // which reaches the report as RunNotes.linkDrops.
        if (lost) ++_linkDrops;
        _linkLost = lost;
        changed();
    };
    return events;
}

qint64 OperationRun::seconds() const {
    return secondsSince(_start);
}

qint64 OperationRun::quietSeconds() const {
    return secondsSince(_lastOutput);
}

void OperationRun::setTimes(qint64 startedSecondsAgo, qint64 quietSeconds) {
    const auto now = std::chrono::steady_clock::now();
    _start = now - std::chrono::seconds(startedSecondsAgo);
    _lastOutput = now - std::chrono::seconds(quietSeconds);
}

}  // namespace orva
