/*
 * Builds one row of the discovery list from a discovered host and keeps a copy of it, read back
 * through candidate(); the icon, its colour and the status wording follow whether the gateway
 * answered on that host.
 */
#include "ui/widgets/candidate_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

namespace orva {

CandidateRow::CandidateRow(const ControllerCandidate& candidate, QWidget* parent)
    : Tappable(12, parent), _candidate(candidate) {
    // The name carries the host's address, so a row can be found by it.
    setObjectName(QStringLiteral("candidate:") + candidate.ip());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);
    auto* icon = candidate.hasGateway()
                     ? new IconView(QStringLiteral("check_circle"), 20, OrvaTheme::accent(), this)
                     : new IconView(QStringLiteral("developer_board"), 20, OrvaTheme::muted(), this);
    icon->setObjectName(QStringLiteral("candidateIcon"));
    row->addWidget(icon);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // A host with no announced name gets no name line, and the address becomes the first line.
    if (!candidate.name().isEmpty()) {
        // The name the host announced; a Wiren Board's also gives the serial printed on its case.
        const QString serial = candidate.serial();
        // With a serial, e.g. name wb7 and serial X1, the line reads "wb7 · серийный номер X1";
        // without one, it is just the name.
        auto* name = new TextLabel(
            serial.isEmpty() ? candidate.name() : candidate.name() + QStringLiteral(" · серийный номер ") + serial,
            15, QFont::Bold, OrvaTheme::text(), this);
        name->setObjectName(QStringLiteral("candidateName"));
        lines->addWidget(name);
    }
    auto* address = new TextLabel(candidate.ip(), 15, QFont::Bold, OrvaTheme::text(), this);
    address->setObjectName(QStringLiteral("candidateAddress"));
    auto* status = new TextLabel(
        candidate.hasGateway() ? QStringLiteral("ORVA уже установлен") : QStringLiteral("Отвечает по SSH"),
        12.5, QFont::Normal, OrvaTheme::muted(), this);
    status->setObjectName(QStringLiteral("candidateStatus"));
    lines->addWidget(address);
    lines->addWidget(status);
    row->addLayout(lines, 1);
    // The chevron sits at the right edge because the text column before it takes the spare width.
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, OrvaTheme::muted(), this));
}

}  // namespace orva
