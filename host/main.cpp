#include <QApplication>
#include <QWidget>

#include "app_main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(980, 760);
    orva::appMain(&window);
    window.show();
    return application.exec();
}
