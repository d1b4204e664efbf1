#pragma once

#include "ui/pages/screen.h"

class QVBoxLayout;

namespace orva {

class Button;
class EngineeringLog;
class SectionTitle;
class TextField;
class TextLabel;

// The log-in screen for the chosen controller: user, port and password, the check button, and,
// while the controller's host key differs from the recorded one, the warning with both keys'
// fingerprints and the button that forgets the old key. Once a check has failed, the engineering
// log of the checks made here.
class CredentialsPage : public Screen {
    Q_OBJECT
public:
    explicit CredentialsPage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    QWidget* openingFocus() const override;

    TextField* passwordField() const { return _passwordField; }
    EngineeringLog* log() const { return _log; }

private:
    void refreshPasswordField();
    void orderTabs();

    SectionTitle* _title;
    TextField* _usernameField;
    TextField* _portField;
    QVBoxLayout* _passwordHolder;
    TextField* _passwordField = nullptr;
    QWidget* _hostKeyBlock;
    TextLabel* _recordedKey;
    TextLabel* _presentedKey;
    Button* _forgetKeyButton;
    Button* _backButton;
    Button* _checkButton;
    EngineeringLog* _log;
};

}  // namespace orva
