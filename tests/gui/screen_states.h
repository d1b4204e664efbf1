/*
 * Builds the installer's screens in fixed states for GUI tests. `backups` makes dated archive
 * entries, and `allStates` pairs each `State` with a readable label. `enter` writes the
 * controller's fields through `Fixture`, then calls `notified` so the screen is built from them.
 * For the two log-open states, it also expands the engineering log once that screen exists.
 */
#pragma once

#include <QTimeZone>

#include "gui_support.h"
#include "ui/pages/screen.h"
#include "ui/widgets/engineering_log.h"

namespace orva::test {

// Backups as a controller lists them, a day apart.
inline QList<BackupEntry> backups(int count) {
    // Each entry is 1048576 bytes (1 MiB) at 09:07 local time; the first is named orva-1.tgz.
    QList<BackupEntry> list;
    // `i % 28` keeps the day between 1 and 28, so the date is always valid; for example, i = 28
    // wraps back to March 1.
    for (int i = 0; i < count; ++i)
        list.append(BackupEntry(
            QStringLiteral("orva-%1.tgz").arg(i + 1),
            QDateTime(QDate(2024, 3, 1 + i % 28), QTime(9, 7), QTimeZone::systemTimeZone()), 1048576));
    return list;
}

// The states of the screens that show each of their controls.
enum class State {
    discoveryIdle,
    discoveryScanning,
    credentialsRefusedKeyChanged,
    credentialsChecking,
    controller,
    runningLogOpen,
    completeSuccessLogOpen,
    completeFailure,
};

inline const QList<std::pair<const char*, State>>& allStates() {
    // A function-local static is built on the first call and shared by reference afterwards, so
    // every caller sees the same order.
    static const QList<std::pair<const char*, State>> states{
        {"discovery", State::discoveryIdle},
        {"discovery, scanning", State::discoveryScanning},
        {"credentials, refused, key changed", State::credentialsRefusedKeyChanged},
        {"credentials, checking", State::credentialsChecking},
        {"controller", State::controller},
        {"running, log open", State::runningLogOpen},
        {"complete, success, log open", State::completeSuccessLogOpen},
        {"complete, failure", State::completeFailure},
    };
    return states;
}

// Puts the window's controller into the state, as the screens would get there.
inline void enter(OrvaInstallerApp& app, State state) {
    InstallerController& c = app.home()->controller();
    // Two candidate hosts that differ in their boolean flag; the credentials states select the
    // first.
    const QList<ControllerCandidate> hosts{ControllerCandidate(QStringLiteral("10.0.0.2"), false),
                                           ControllerCandidate(QStringLiteral("10.0.0.3"), true)};
    // Three backups, used only by the controller state and the complete states.
    Fixture::Info info;
    info.backupCount = 3;
    info.backups = backups(3);
    switch (state) {
        case State::discoveryIdle:
            Fixture::setCandidates(c, hosts);
            Fixture::setScan(c, false, true, 254, 254);
            break;
        case State::discoveryScanning:
            Fixture::setCandidates(c, hosts);
            Fixture::setScan(c, true, false, 16, 254);
            break;
        case State::credentialsRefusedKeyChanged:
            Fixture::setSelected(c, hosts[0]);
            Fixture::setPage(c, InstallerPage::credentials);
            notified(c);
            // The refusal makes the password field anew, after the rest of the screen.
            Fixture::setFactoryPasswordRejected(c, true);
            Fixture::setHostKeyChanged(c, true);
            Fixture::setError(c, QStringLiteral("Ключ контроллера изменился."));
            break;
        case State::credentialsChecking:
            Fixture::setSelected(c, hosts[0]);
            Fixture::setChecking(c, true);
            Fixture::setPage(c, InstallerPage::credentials);
            break;
        case State::controller:
            Fixture::setInfo(c, info.build());
            Fixture::setPage(c, InstallerPage::controller);
            break;
        case State::runningLogOpen:
            Fixture::setSteps(c, InstallerController::_stepsFor(InstallerOperation::update));
            Fixture::setLog(c, QStringLiteral("one\ntwo\n"));
            Fixture::setPage(c, InstallerPage::running);
            break;
        case State::completeSuccessLogOpen:
        // The success and failure screens share one setup and differ only in the result's success
        // flag.
        case State::completeFailure: {
            const bool success = state == State::completeSuccessLogOpen;
            Fixture::setInfo(c, info.build());
            Fixture::setOperation(c, InstallerOperation::install);
            Fixture::setLog(c, QStringLiteral("one\ntwo\n"));
            Fixture::setResult(c, OperationResult(success, QStringLiteral("t"), QStringLiteral("m"),
                                                  QStringLiteral("report")));
            Fixture::setPage(c, InstallerPage::complete);
            break;
        }
    }
    // A single notification after all fields are set, so the screen is built from the finished
    // state rather than a partial one.
    notified(c);
    // The log exists only once `notified` has built the screen, so it is expanded here and then
    // redrawn.
    if (state == State::runningLogOpen || state == State::completeSuccessLogOpen) {
        app.home()->screen()->findChild<EngineeringLog*>()->setExpanded(true);
        redrawn();
    }
}

}  // namespace orva::test
