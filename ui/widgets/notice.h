#pragma once

#include <QTimer>
#include <QWidget>

namespace orva {

class TextLabel;

// The window's transient notice: a strip across the bottom of the window on the dark notice
// background that shows one text for a few seconds and then goes away by itself.
class Notice : public QWidget {
    Q_OBJECT
public:
    // Lies over the bottom of `host` and follows its size.
    explicit Notice(QWidget* host);

    void showText(const QString& text);
    QString text() const;
    // The notice of the window that holds `widget`, if it has one.
    static Notice* of(QWidget* widget);

    static constexpr int shownMs = 4000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    TextLabel* _text;
    QTimer _timer;
};

}  // namespace orva
