#pragma once

#include <QWidget>

namespace orva {

// The home frame's header: the green mark with the letter "O", the program's name and its line
// "Подключение Wiren Board". It has no controls.
class Header : public QWidget {
    Q_OBJECT
public:
    explicit Header(QWidget* parent = nullptr);
};

}  // namespace orva
