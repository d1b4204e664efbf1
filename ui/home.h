#pragma once

#include <QWidget>
#include <optional>

#include "models.h"
#include "settings.h"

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
    Screen* createScreen(InstallerPage page);

    InstallerController* _controller;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    QWidget* _bannerHolder;
    ErrorBanner* _banner;
    Notice* _notice;
    Screen* _screen = nullptr;
    std::optional<InstallerPage> _shownPage;
    bool _redrawPending = false;
};

}  // namespace orva
