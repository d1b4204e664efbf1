#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace orva {

class IconView;
class TextLabel;

// A message inside the screen: a rounded box bordered and faintly tinted in the message's tone, an
// icon in that tone and the text beside it. Whatever else the message needs (an address, a button)
// goes under the text, into `body()`.
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    NoticeBox(const QString& icon, const QColor& tone, const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    // Another tone and icon, for a message whose meaning changes (a run that goes on, then ended well).
    void setTone(const QString& icon, const QColor& tone);
    const QColor& tone() const { return _tone; }
    QString text() const;
    TextLabel* textLabel() const { return _text; }
    QVBoxLayout* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _tone;
    IconView* _icon;
    TextLabel* _text;
    QVBoxLayout* _body;
};

}  // namespace orva
