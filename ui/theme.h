#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace orva {

// The look of the installer: the palette by role, the text sizes and the log font. Every widget of
// the screens takes its colours from here; `apply` gives a window the dark base the widgets sit on.
struct OrvaTheme {
    // Palette by role.
    static QColor windowBackground() { return QColor(0x07, 0x14, 0x11); }
    static QColor accent() { return QColor(0x55, 0xD9, 0x8B); }
    static QColor onAccent() { return QColor(0x06, 0x30, 0x1B); }
    static QColor surface() { return QColor(0x14, 0x20, 0x1B); }
    static QColor error() { return QColor(0xFF, 0x6B, 0x6B); }
    static QColor text() { return QColor(0xEA, 0xFF, 0xF4); }
    static QColor muted() { return QColor(0x9F, 0xB5, 0xAA); }
    static QColor outline() { return QColor(255, 255, 255, 31); }    // white at 12 %
    static QColor fieldFill() { return QColor(255, 255, 255, 15); }  // white at 6 %
    // Colours that carry meaning on the controller screen.
    static QColor attention() { return QColor(0xE9, 0xC4, 0x6A); }
    static QColor ordinaryAction() { return QColor(0x67, 0xD5, 0xD0); }
    // The error's red as the fill of a destructive button: dark enough for its white label to read
    // (5:1; on the error colour itself white reads at under 3:1).
    static QColor destructiveFill() { return QColor(0xC9, 0x3A, 0x3A); }

    static QColor withAlpha(QColor color, double opacity) {
        color.setAlphaF(static_cast<float>(opacity));
        return color;
    }

    // The platform's default family at a size in logical pixels (fractions allowed) and a weight.
    static QFont font(double pixels, QFont::Weight weight = QFont::Normal);
    // The engineering log's font: "Consolas", else the system's fixed-width font, 12 logical pixels.
    static QFont logFont();

    // A thin scroll bar that suits the dark screens (the stock one is light on some platforms), for
    // every scroll bar of the application.
    static QString scrollBarStyle();

    // The dark palette the screens are drawn on: Fusion's dark look with the colours above.
    static QPalette build();
    // Gives the application the theme (the palette, the scroll bars, the style the palette suits, for
    // its pop-ups too) and the window its background.
    static void apply(QWidget* window);
};

}  // namespace orva
