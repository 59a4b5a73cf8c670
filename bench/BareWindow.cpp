// The yardstick for the program's start-up: a bare Qt window of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.setGeometry(328, 200, 264, 321);
    window.show();
    return application.exec();
}
