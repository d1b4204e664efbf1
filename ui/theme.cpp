/*
 * Builds the application's dark look from OrvaTheme's colour accessors. `font` turns pixel sizes
 * into point sizes, `logFont` picks a monospace face, `scrollBarStyle` gives the style sheet for
 * scroll bars, and `build` fills a palette. `apply` puts these together: it switches to Fusion if
 * needed, sets the palette and style sheet for the whole application, then sets the palette on the
 * given window.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace orva {

QFont OrvaTheme::font(double pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Point sizes keep the fractions (12.5, 13.5); the screen's logical DPI turns pixels into points.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Example: 13 px at 96 dpi gives 9.75 pt; at 120 dpi it gives 7.8 pt. With no screen, 96 dpi
    // is assumed.
    font.setPointSizeF(pixels * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

QFont OrvaTheme::logFont() {
    const QString preferred = QStringLiteral("Consolas");
    // Falls back to the system's fixed-width font when the preferred family is not installed.
    QFont font = QFontDatabase::hasFamily(preferred) ? QFont(preferred)
                                                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint asks font matching for a monospace face if the chosen family cannot give one.
    font.setStyleHint(QFont::Monospace);
    // Set in pixels directly, unlike `font`, so the log's size does not pass through the DPI
    // conversion.
    font.setPixelSize(12);
    return font;
}

QString OrvaTheme::scrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 3px; min-height: "
        "32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 80); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 46); border-radius: 3px; min-width: "
        "32px; }"
        "QScrollBar::handle:horizontal:hover { background: rgba(255, 255, 255, 80); }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"
        // Where a vertical and a sideways bar meet, the area's own background shows through.
        "QAbstractScrollArea::corner { background: transparent; border: none; }");
}

QPalette OrvaTheme::build() {
    QPalette palette;
    // Disabled text is the normal text colour at 38% alpha, applied to three roles in the loop
    // below.
    const QColor disabledText = withAlpha(text(), 0.38);
    palette.setColor(QPalette::Window, windowBackground());
    palette.setColor(QPalette::WindowText, text());
    palette.setColor(QPalette::Base, surface());
    palette.setColor(QPalette::AlternateBase, windowBackground());
    palette.setColor(QPalette::Text, text());
    palette.setColor(QPalette::PlaceholderText, muted());
    palette.setColor(QPalette::Button, surface());
    palette.setColor(QPalette::ButtonText, text());
    palette.setColor(QPalette::BrightText, error());
    // The accent at 40% alpha lets selected text keep its normal colour on top.
    palette.setColor(QPalette::Highlight, withAlpha(accent(), 0.40));
    palette.setColor(QPalette::HighlightedText, text());
    palette.setColor(QPalette::ToolTipBase, surface());
    palette.setColor(QPalette::ToolTipText, text());
    palette.setColor(QPalette::Link, accent());
    palette.setColor(QPalette::Light, QColor(255, 255, 255, 40));
    palette.setColor(QPalette::Midlight, QColor(255, 255, 255, 28));
    palette.setColor(QPalette::Mid, outline());
    palette.setColor(QPalette::Dark, QColor(0, 0, 0, 120));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 160));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

void OrvaTheme::apply(QWidget* window) {
    // Fusion draws the few stock parts (scroll bars, menus) from the palette on every platform.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        // Replaced only when the current style is not Fusion; if the style cannot be created, the
        // current one stays.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    }
    // The whole application is dark, not just this window: context menus, dialogs and other pop-ups
    // are windows of their own and take the application's palette and style sheet.
    QApplication::setPalette(build());
    // Set only when it differs, so repeated calls do not restyle every widget again.
    if (qApp->styleSheet() != scrollBarStyle()) qApp->setStyleSheet(scrollBarStyle());
    window->setPalette(build());
    window->setAutoFillBackground(true);
    // Makes windows opened from this one take its palette and font.
    window->setAttribute(Qt::WA_WindowPropagation);
}

}  // namespace orva
