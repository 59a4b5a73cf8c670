#pragma once

#include <QApplication>

#include <exception>
#include <string>
#include <vector>

// Stands in for the program's application object: an exception that escapes the handling of an
// event is caught around that event, and its message kept where the program would show it in the
// error box.
class CatchingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            m_errors.push_back(error.what());
            return false;
        }
    }

    static CatchingApplication& instance() { return *static_cast<CatchingApplication*>(qApp); }
    std::vector<std::string> takeErrors() { return std::exchange(m_errors, {}); }

private:
    std::vector<std::string> m_errors;
};
