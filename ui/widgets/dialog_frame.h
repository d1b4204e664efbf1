#pragma once

class QDialog;
class QVBoxLayout;

namespace orva {

// What every dialog of the program shares: it is modal, its title bar names the program as the main
// window does (the heading inside says what is asked), it has the surface colour of the screens and the
// same margins. Returns the dialog's column, spaced by `spacing`.
QVBoxLayout* dialogFrame(QDialog& dialog, int spacing);

}  // namespace orva
