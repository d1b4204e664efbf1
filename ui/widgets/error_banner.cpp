/*
 * Gives a notice box the error icon and the theme's error colour, and names the box and its text
 * label.
 */
#include "ui/widgets/error_banner.h"

#include "ui/theme.h"
#include "ui/widgets/text_label.h"

namespace orva {

ErrorBanner::ErrorBanner(QWidget* parent)
    : NoticeBox(QStringLiteral("error_outline"), OrvaTheme::error(), {}, parent) {
    setObjectName(QStringLiteral("errorBanner"));
    textLabel()->setObjectName(QStringLiteral("errorText"));
}

}  // namespace orva
