#include "core/installer/connection_check.h"

#include "core/model/failure.h"
#include "core/remote/probe_report.h"
#include "core/remote/remote_scripts.h"
#include "core/text/line_reading.h"

namespace orva {

namespace {

// A probe's run ends with a failure when either stream grows past what a probe can print.
OutputLimit probeLimit(const InstallerSettings& settings) {
    return {settings.probeOutputLimit, OutputLimit::Past::failRun};
}

}  // namespace

// Nothing of this object is touched after a wait: the controller that owns it may be gone by then.
QCoro::Task<ProbeOutcome> ConnectionCheck::probe(RunTarget target, SshRunner::OutputObserver onOutput,
                                                 bool factoryTried) {
    ProbeOutcome outcome;
    try {
        const SshResult run = co_await _runner.run(target.host, target.port, target.username, target.password,
                                                   RemoteScripts::probeScript(), {}, onOutput,
                                                   _settings.probeRunTimeout, probeLimit(_settings));
        const ProbeValues values = _parseProbe(run.stdoutText());
        outcome.kind = ProbeOutcome::Kind::answered;
        // The marker alone decides; the exit status is not looked at.
        outcome.marked = values.value(QStringLiteral("ORVA_PROBE")) == QStringLiteral("1");
        outcome.info = ControllerInfo::fromProbe(target.host, values, _parseBackups(run.stdoutText()));
        outcome.skippedBackups =
            readInteger(values.value(QStringLiteral("backup_skipped")).value_or(QString())).value_or(0);
    } catch (const std::exception& failure) {
        outcome.kind = ProbeOutcome::Kind::failed;
        outcome.message = friendlySshError(failure, factoryTried);
        outcome.detail = failureDetail(failure);
        outcome.authRefused = isAuthFailure(failure);
        if (SshRunner::isHostKeyMismatch(failure)) outcome.changedKey = Failure::of(failure).fingerprints();
    }
    co_return outcome;
}

QCoro::Task<RunLook> ConnectionCheck::look(RunTarget target, ControllerRun known) {
    const QStringList arguments(known.token());
    try {
        const SshResult looked =
            co_await _runner.run(target.host, target.port, target.username, target.password,
                                 RemoteScripts::runLookScript(), arguments, {}, _settings.probeRunTimeout,
                                 probeLimit(_settings));
        co_return RunLook{true, parseRunLook(looked.stdoutText(), known)};
    } catch (const std::exception&) {
        co_return RunLook{};  // the link may be down for a moment: the next look tries again
    }
}

QCoro::Task<std::optional<QString>> ConnectionCheck::forgetHostKey(QString host, int port) {
    try {
        co_await _runner.forgetHostKey(host, port);
    } catch (const std::exception& failure) {
        co_return friendlySshError(failure);
    }
    co_return std::nullopt;
}

}  // namespace orva
