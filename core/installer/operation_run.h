#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

#include "core/installer/report.h"
#include "core/model/settings.h"
#include "core/remote/detached_run.h"

namespace orva {

// What the program knows of the operation it follows on the controller besides its steps: its clock
// (since its start, since its last output), the state of the link, and what its report tells besides
// the outcome. It hands each run its limits and the events that keep these up to date.
class OperationRun {
public:
    struct Hooks {
        std::function<void(const QString& chunk)> output;  // a chunk of the run's output
        std::function<void(qint64 bytes)> leftOut;         // output the controller did not keep
        std::function<void()> changed;                      // the link dropped or came back
    };

    // `owner` holds this part: events that arrive after it is gone do nothing.
    OperationRun(const InstallerSettings& settings, QObject* owner) : _settings(settings), _owner(owner) {}

    // A new operation, started that many seconds ago; `attached`: found on the controller and followed
    // from after its start. `previousVersion`: an update's version before it, when known.
    void begin(qint64 startedSecondsAgo, bool attached, std::optional<QString> previousVersion);

    DetachedRun::Limits limits() const;
    // Made outside any coroutine body: GCC 12 destroys some temporaries of a coroutine body twice.
    DetachedRun::Events events(Hooks hooks);

    qint64 seconds() const;
    qint64 quietSeconds() const;
    bool linkLost() const { return _linkLost; }
    void linkSettled() { _linkLost = false; }
    // The run ended on the controller at `when`; the first time told counts.
    void ended(std::chrono::system_clock::time_point when) {
        if (!_ended) _ended = when;
    }
    std::chrono::system_clock::time_point endedOr(std::chrono::system_clock::time_point now) const {
        return _ended.value_or(now);
    }
    RunNotes notes(std::optional<QString> backupName) const {
        return RunNotes{std::move(backupName), _previousVersion, _linkDrops, _attached};
    }

    // For the screen fixtures.
    void setLinkLost(bool lost) { _linkLost = lost; }
    void setTimes(qint64 startedSecondsAgo, qint64 quietSeconds);

private:
    const InstallerSettings& _settings;
    QPointer<QObject> _owner;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _lastOutput;
    bool _linkLost = false;
    int _linkDrops = 0;
    bool _attached = false;
    std::optional<std::chrono::system_clock::time_point> _ended;  // none until known
    std::optional<QString> _previousVersion;
};

}  // namespace orva
