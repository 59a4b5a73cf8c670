#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

class QWidget;

// The program's windows over a phone book of their own in a temporary data directory.
class WindowFixture : public ::testing::Test {
protected:
    ~WindowFixture() override;

    // Makes $XDG_DATA_HOME/Pelinta/telefon.db with entries (first name, surname, phone, phone).
    void makePhoneBook(const std::vector<std::vector<std::string>>& entries);
    // Creates the windows in the program's order, without showing them.
    void createWindows();
    void destroyWindows();

    static void click(QWidget* widget, QPoint at = QPoint(-1, -1));
    // A click that comes, like a user's, through the widget's window, so that a modal window can
    // keep it away.
    static void clickThroughWindow(QWidget* widget);
    static void doubleClick(QWidget* widget);
    // Starts over with a new, empty data home.
    void freshDataHome() { m_dataHome = std::make_unique<TempDir>(); }
    std::string dataHome() const { return m_dataHome->str(); }
    std::string dataDirectory() const { return (m_dataHome->path() / "Pelinta").string(); }

private:
    std::unique_ptr<TempDir> m_dataHome = std::make_unique<TempDir>();
};
