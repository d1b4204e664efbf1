#pragma once

#include "core/model/models.h"
#include "ui/widgets/tappable.h"

namespace orva {

// One host of the discovery list: its icon (a check mark in a circle when the gateway answered on
// it, else a circuit board), its name when it announced one, its address over a second line, and a
// chevron.
class CandidateRow : public Tappable {
    Q_OBJECT
public:
    explicit CandidateRow(const ControllerCandidate& candidate, QWidget* parent = nullptr);
    const ControllerCandidate& candidate() const { return _candidate; }

private:
    ControllerCandidate _candidate;
};

}  // namespace orva
