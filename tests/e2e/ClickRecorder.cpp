// A window that covers the screen and reports every button press it receives, so end-to-end
// tests can see what a click outside another window's outline reaches.
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <cstdio>

class ClickRecorder : public QWidget {
protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QPoint at = event->globalPosition().toPoint();
        std::printf("press %d %d\n", at.x(), at.y());
        std::fflush(stdout);
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ClickRecorder recorder;
    recorder.setWindowFlag(Qt::FramelessWindowHint);
    recorder.setGeometry(QApplication::primaryScreen()->geometry());
    recorder.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
