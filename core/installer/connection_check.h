#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/remote/detached_run.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"

namespace orva {

// What one probe of a controller came to.
struct ProbeOutcome {
    enum class Kind {
        answered,  // the probe ran to its end: `info`, `marked`, `skippedBackups`
        failed,    // it could not run: `message`, `detail`, `authRefused`, `changedKey`
    };
    Kind kind = Kind::failed;
    std::optional<ControllerInfo> info;
    // The probe's own marker came back: what answered is the probe, not some other program.
    bool marked = false;
    // Backups left out of the list, for a name the installer cannot be given.
    qint64 skippedBackups = 0;
    QString message;  // the user's words for the failure
    QString detail;   // the library's own reason, for the engineering log
    bool authRefused = false;
    std::optional<HostKeyFingerprints> changedKey;  // the host key differs from the recorded one
};

// A light look at a run's record: whether the controller answered, and the run as the record now tells
// it (none when the record is gone).
struct RunLook {
    bool answered = false;
    std::optional<ControllerRun> run;
};

// The read-only talks with a controller: the probe of a check and of the verification after an
// operation, the look at a run's record, and forgetting a host key. Nothing here touches the
// controller's state.
class ConnectionCheck {
public:
    ConnectionCheck(SshRunner& runner, const InstallerSettings& settings) : _runner(runner), _settings(settings) {}

    // `factoryTried`: a refused log-in names the factory password in its message.
    QCoro::Task<ProbeOutcome> probe(RunTarget target, SshRunner::OutputObserver onOutput, bool factoryTried);
    QCoro::Task<RunLook> look(RunTarget target, ControllerRun known);
    // The user's words for why the key stays on record; none when it was forgotten.
    QCoro::Task<std::optional<QString>> forgetHostKey(QString host, int port);

private:
    SshRunner& _runner;
    const InstallerSettings& _settings;
};

}  // namespace orva
