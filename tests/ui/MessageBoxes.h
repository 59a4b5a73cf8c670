#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

// Answers every message box the program puts up while it lives, keeping the texts.
class MessageBoxes : public QObject {
public:
    MessageBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxes::answer);
        m_timer.start(10);
    }
    std::vector<std::string> texts;

private:
    void answer()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    }
    QTimer m_timer;
};
