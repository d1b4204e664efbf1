/*
 * Builds the collapsible log panel and paces how often its box takes in new output. A click on the
 * header flips the expanded state. refresh is called on new output and either shows it at once or
 * arms a single-shot timer, so the box catches up at most once per catchUpMs. showNow restarts the
 * elapsed clock. When the box reports it did not take everything in one slice, showNow queues
 * another turn with a zero timeout.
 */
#include "ui/widgets/engineering_log.h"

#include <QHBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_label.h"

namespace orva {

EngineeringLog::EngineeringLog(const BoundedText& log, QWidget* parent)
    : Panel(14, parent),
      _header(new Tappable(12, this)),
      _chevron(new IconView(QStringLiteral("expand_more"), 22, OrvaTheme::muted(), _header)),
      _box(new LogBox(log, this)) {
    setObjectName(QStringLiteral("engineeringLog"));
    _header->setObjectName(QStringLiteral("logHeader"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(_chevron);
    row->addWidget(
        new TextLabel(QStringLiteral("Инженерный лог"), 15, QFont::Bold, OrvaTheme::text(), _header), 1);
    body()->setSpacing(8);  // only between the header and an open box
    body()->addWidget(_header);
    body()->addWidget(_box);
    _box->hide();
    chainTabs({_header, _box});
    _catchUp.setSingleShot(true);
    connect(&_catchUp, &QTimer::timeout, this, &EngineeringLog::showNow);
    connect(_header, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
}

void EngineeringLog::setExpanded(bool expanded) {
    _expanded = expanded;
    _chevron->set(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                  OrvaTheme::muted());
    _box->setVisible(expanded);
    // Opening shows the log at once; a closed view takes nothing in.
    if (expanded)
        showNow();
    else
        _catchUp.stop();
}

void EngineeringLog::refresh() {
    if (!_expanded || _catchUp.isActive()) return;
    // A log never shown counts as a full interval gone, so the first refresh shows at once; shown
    // 20 ms ago, the timer waits the remaining 30 ms.
    const qint64 since = _sinceShown.isValid() ? _sinceShown.elapsed() : catchUpMs;
    if (since >= catchUpMs)
        showNow();
    else
        _catchUp.start(static_cast<int>(catchUpMs - since));
}

void EngineeringLog::showNow() {
    _catchUp.stop();
    _sinceShown.start();
    // More than one slice behind: the rest follows in the next turns.
    if (!_box->catchUp()) _catchUp.start(0);
}

}  // namespace orva
