#pragma once
// What the tests on the bed share: the bed's commands, a probe of a controller, a watch on every
// notification, a controller checked and ready. Their settings come from test_settings.h.

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/installer/installer_controller.h"
#include "core/remote/detached_run.h"
#include "core/remote/probe_report.h"
#include "core/remote/remote_scripts.h"
#include "test_settings.h"
#include "test_support.h"

namespace orva::test {

inline QString bedString(const char* text) {
    return QString::fromUtf8(text);
}

// Limits for an SSH runner of its own against the bed's controllers.
inline SshRunner::Limits bedRunnerLimits() {
    SshRunner::Limits limits;
    limits.connectTimeout = 3s;
    limits.handshakeTimeout = 5s;
    limits.drainTimeout = 2s;
    limits.defaultTimeout = 20s;
    return limits;
}

// Runs `bed ctl NAME -- sh -c SCRIPT` inside a controller.
inline int onController(const QString& name, const QString& script) {
    return bed({QStringLiteral("ctl"), name, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                script});
}

// What `sh -c SCRIPT` printed on standard output inside a controller.
inline QString controllerOutput(const QString& name, const QString& script) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(BED_TOOL), {QStringLiteral("ctl"), QStringLiteral("--state"),
                                             bedStateDir(), name, QStringLiteral("--"),
                                             QStringLiteral("sh"), QStringLiteral("-c"), script});
    process.waitForFinished(180000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The run_* values of a probe of a controller, and whether the probe's report came out whole.
struct Probe {
    ProbeValues values;
    bool whole = false;
    // The value of KEY, or "(none)" when the report has none.
    QString value(const char* key) const {
        return values.value(QLatin1String(key)).value_or(QStringLiteral("(none)"));
    }
};
inline Probe probeOf(SshRunner& runner, const RunTarget& target) {
    const auto done = finish(
        runner.run(target.host, target.port, target.username, target.password, RemoteScripts::probeScript()));
    Probe probe;
    if (!done.value) return probe;
    probe.values = _parseProbe(done.value->stdoutText());
    probe.whole =
        probe.values.value(QStringLiteral("lan_ip")) && probe.values.value(QStringLiteral("run_state"));
    return probe;
}
// The probe once the controller answers it: a link just restored may lose the first connections to it
// while its neighbour entries come back.
inline Probe answeredProbeOf(SshRunner& runner, const RunTarget& target) {
    Probe probe;
    (void)QTest::qWaitFor(
        [&] {
            probe = probeOf(runner, target);
            return probe.values.value(QStringLiteral("run_state")).has_value();
        },
        60000);
    return probe;
}

// Calls `look` at every notification of the controller, as a screen would.
class Watch : public QObject {
public:
    Watch(InstallerController& controller, std::function<void()> look) : _look(std::move(look)) {
        connect(&controller, &InstallerController::changed, this, [this] {
            ++count;
            _look();
        });
    }
    int count = 0;

private:
    std::function<void()> _look;
};

// A controller checked and ready on the controller screen, with what its operation showed.
struct Desk {
    explicit Desk(InstallerSettings settings, const QString& address)
        : controller(std::make_unique<InstallerController>(std::move(settings))) {
        watch = std::make_unique<Watch>(*controller, [this] {
            linkLostSeen |= controller->linkLost();
            if (onNotify) onNotify();
        });
        controller->setManualAddress(address);
        ready = finish(controller->checkController(), 30000).finished &&
                controller->page() == InstallerPage::controller;
    }
    // Calls `act` once, at the first notification whose log holds `text`.
    void once(const QString& text, std::function<void()> act) {
        onNotify = [this, text, act = std::move(act), done = false]() mutable {
            if (done || !controller->log().contains(text)) return;
            done = true;
            act();
        };
    }
    bool ended() const { return controller->page() == InstallerPage::complete && controller->result(); }
    // The window closes: the controller and its runner go at once.
    void close() {
        watch.reset();
        controller.reset();
    }

    std::unique_ptr<InstallerController> controller;
    std::unique_ptr<Watch> watch;
    bool ready = false;
    bool linkLostSeen = false;
    std::function<void()> onNotify;
};

}  // namespace orva::test
