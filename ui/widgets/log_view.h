#pragma once

#include <QPlainTextEdit>

#include "panel.h"

namespace orva {

class IconView;
class Tappable;

// The box of the expanded engineering log. It shows a text that only grows, so it takes in just the
// part that is new since the last refresh; a text that does not continue what is shown (the log was
// replaced or cleared) is set whole. While the view rests at its end it follows the newest output.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogBox(QWidget* parent = nullptr);
    void display(const QString& log);
    // The length of the log text shown, in characters of the log.
    qsizetype shownLength() const { return _shown; }
    bool atEnd() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool continuesShown(const QString& log) const;
    void setWhole(const QString& log);
    void appendPart(QStringView part);
    void remember(const QString& log);
    void fitHeight();

    qsizetype _shown = 0;
    // The start and the end of what is shown, to tell cheaply whether a new log continues it.
    QString _head;
    QString _tail;
    bool _endsWithCarriageReturn = false;
};

// The collapsible engineering log: a header row that flips the view open and closed, and while open,
// the box with the controller's whole log. Collapsed when created.
class EngineeringLog : public Panel {
    Q_OBJECT
public:
    explicit EngineeringLog(QWidget* parent = nullptr);

    void refresh(const QString& log);
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    Tappable* header() const { return _header; }
    LogBox* box() const { return _box; }

signals:
    // The view flipped; the screen hands it the log again.
    void toggled();

private:
    bool _expanded = false;
    Tappable* _header;
    IconView* _chevron;
    LogBox* _box;
};

}  // namespace orva
