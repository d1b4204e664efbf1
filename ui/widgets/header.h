#pragma once

#include <QWidget>

#include "notice_box.h"

namespace orva {

// The home frame's header: the green mark with the letter "O", the program's name and its line
// "Подключение Wiren Board". It has no controls.
class Header : public QWidget {
    Q_OBJECT
public:
    explicit Header(QWidget* parent = nullptr);
};

// The error banner: the controller's message on a red-tinted box with an error icon.
class ErrorBanner : public NoticeBox {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);
    void setMessage(const QString& message) { setText(message); }
    QString message() const { return text(); }
};

}  // namespace orva
