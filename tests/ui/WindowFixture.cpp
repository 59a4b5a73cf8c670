/*
 * Builds a phone book in a temporary data directory and the four windows over it, and sends them
 * mouse events. A test calls makePhoneBook before createWindows; the windows live in the program's
 * global pointers until destroyWindows.
 */
#include "WindowFixture.h"

#include "PhoneBook.h"
#include "TableFile.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>

// Runs before the members are destroyed, so the windows are gone before their temporary directory.
WindowFixture::~WindowFixture()
{
    destroyWindows();
}

void WindowFixture::makePhoneBook(const std::vector<std::vector<std::string>>& entries)
{
    std::filesystem::create_directory(dataDirectory());
    PhoneBook::Create(dataDirectory());
    auto table = engine::TableFile::open(dataDirectory(), PhoneBook::TableName);
    for (const auto& entry : entries)
        table->insert(entry);
}

void WindowFixture::createWindows()
{
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    AboutBox = new TAboutBox;
}

void WindowFixture::destroyWindows()
{
    // In reverse order of creation. The null pointers let the destructor call this again after a
    // test has.
    delete AboutBox;
    AboutBox = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

void WindowFixture::click(QWidget* widget, QPoint at)
{
    // The default point, (-1, -1), stands for the widget's centre.
    if (at.x() < 0)
        at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void WindowFixture::clickThroughWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

void WindowFixture::doubleClick(QWidget* widget)
{
    QPoint at = widget->rect().center();
    // A double click begins with an ordinary click, so that is sent first.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}
