#pragma once

#include <QWidget>

class QLineEdit;

namespace orva {

class TextLabel;

// A single-line text field in the theme's look: a rounded box (fill white at 6 %, outline white at
// 12 %, the accent when focused, radius 11) with a label that sits in the middle while the field is
// empty and unfocused and floats above the text otherwise; a hint shown while focused and empty; an
// optional note below. The field owns its text while the user edits: `refill` puts a value in only
// when it differs, so a redraw while typing keeps the text.
class TextField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool focusMarked READ focusMarked)
public:
    TextField(const QString& label, const QString& hint = {}, bool hidden = false, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const;
    const QString& label() const { return _label; }
    // Puts the text in when it differs from what the field holds; with `caretToEnd` the caret is put
    // at the end on every refill, also when the text stayed.
    void refill(const QString& text, bool caretToEnd);
    // An empty note hides the line under the box.
    void setNote(const QString& note);
    TextLabel* note() const { return _note; }
    // The key that tells this field from its successor when the screen must replace it.
    void setIdentity(const QString& identity) { _identity = identity; }
    const QString& identity() const { return _identity; }
    bool labelFloats() const;
    // The outline turns the accent colour while the line edit has the focus.
    bool focusMarked() const;

signals:
    // Every change the user makes, with the whole text.
    void edited(const QString& text);
    // Enter pressed in the field.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    Box* _box;
    QLineEdit* _edit;
    TextLabel* _note;
    QString _label;
    QString _hint;
    QString _identity;
};

}  // namespace orva
