#pragma once

#include <QWidget>
#include <optional>

#include "core/model/models.h"
#include "core/model/settings.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace orva {

class ErrorBanner;
class InstallerController;
class Notice;
class Screen;

// The home frame: owns the one InstallerController and shows, in one scrolling column at most 880
// pixels wide, the header, the error banner while the controller holds an error, and the screen for
// the controller's page. Change notifications are gathered into one redraw per event-loop turn; the
// screen widget is kept while the page stays and made anew when the page changes.
class InstallerHome : public QWidget {
    Q_OBJECT
public:
    explicit InstallerHome(InstallerSettings settings = {}, QWidget* parent = nullptr);
    ~InstallerHome() override;

    InstallerController& controller() const { return *_controller; }
    Screen* screen() const { return _screen; }
    ErrorBanner* banner() const { return _banner; }
    Notice* notice() const { return _notice; }
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _onChanged();
    void redraw();
    void refitLater();
    void keepColumnPlace(bool scrollBarShown);
    // Scrolls the content so that the control with the focus shows.
    void showFocus(QWidget* focus);
    // Gives the focus to the new screen's opening control, once its layout has settled.
    void focusOpenedScreen();
    Screen* createScreen(InstallerPage page);

    InstallerController* _controller;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    QHBoxLayout* _centring;
    QWidget* _bannerHolder;
    ErrorBanner* _banner;
    Notice* _notice;
    Screen* _screen = nullptr;
    std::optional<InstallerPage> _shownPage;
    bool _redrawPending = false;
    bool _opening = false;  // the focus goes to the control of a screen that opens
};

}  // namespace orva
