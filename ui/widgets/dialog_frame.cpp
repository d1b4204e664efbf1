/*
 * Sets up a dialog with the program's common frame and returns the vertical layout the caller
 * fills with its contents.
 */
#include "ui/widgets/dialog_frame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace orva {

QVBoxLayout* dialogFrame(QDialog& dialog, int spacing) {
    const QWidget* parent = dialog.parentWidget();
    dialog.setWindowTitle(parent ? parent->window()->windowTitle() : QGuiApplication::applicationDisplayName());
    dialog.setModal(true);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, OrvaTheme::surface());
    dialog.setPalette(palette);
    // The palette's window colour is painted only when the widget fills its own background.
    dialog.setAutoFillBackground(true);
    auto* frame = new QVBoxLayout(&dialog);
    frame->setContentsMargins(24, 24, 24, 20);
    frame->setSpacing(spacing);
    return frame;
}

}  // namespace orva
