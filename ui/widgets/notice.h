#pragma once

#include <QTimer>
#include <QWidget>

namespace orva {

class TextLabel;

// The window's transient notice: a strip across the bottom of the window on the dark notice
// background that shows one text for a few seconds and then goes away by itself. Its holder lays it
// out under the content, which then has that much less room: it covers nothing.
class Notice : public QWidget {
    Q_OBJECT
public:
    explicit Notice(QWidget* parent = nullptr);

    void showText(const QString& text);
    QString text() const;
    // The notice of the window that holds `widget`, if it has one.
    static Notice* of(QWidget* widget);

    static constexpr int shownMs = 4000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* _text;
    QTimer _timer;
};

}  // namespace orva
