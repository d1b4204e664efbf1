#pragma once

#include <QString>
#include <optional>

#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/remote/detached_run.h"

namespace orva {

// How an operation ended, in the user's words: the complete screen's title and message.
struct Verdict {
    enum class Kind {
        succeeded,
        failed,
        unknown,  // the run could not be followed to its end: it may have gone through
    };
    Kind kind = Kind::failed;
    QString title;
    QString message;
    // The verification step's state, once the controller was checked after the run.
    std::optional<RunStepState> verified;
};

// What a run's end comes to; none when it finished with status 0 and the controller is to be checked.
// `factoryTried`: the password used is the factory one; `limit`: the operation's time limit.
std::optional<Verdict> runVerdict(const DetachedRun::Outcome& outcome, bool factoryTried, Milliseconds limit);

// The verdict after the check that followed a run that finished well: `fresh` is what that check found
// (none when it failed, with `failureMessage` saying why).
Verdict verifiedVerdict(InstallerOperation operation, const std::optional<ControllerInfo>& fresh,
                        const QString& failureMessage);

// The verdict of an operation that could not run (the download or the connection failed).
Verdict failedVerdict(const QString& message);

}  // namespace orva
