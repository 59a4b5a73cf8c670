#pragma once

#include "DataFixture.h"
#include "TApplication.h"
#include "TDBFinderEdit.h"
#include "TestSupport.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// The search window's two edits on a dialog with a default button (so that an Enter or Escape
// that got past an edit would close it), bound to an open phone book the way the window binds
// them: stored text first, data source last. `link` stands in for the main window.
class SearchWindowFixture : public DataFixture {
protected:
    // In the table's order of first names.
    static std::vector<std::vector<std::string>> phoneBook()
    {
        return {
            {"Ahmet", "Yılmaz", "", ""}, {"Ayla", "Demir", "", ""}, {"Aylin", "Kaya", "", ""},
            {"Burak", "Aksoy", "", ""},  {"Çiçek", "Tan", "", ""},  {"Çiğdem", "Öztürk", "", ""},
            {"İsmail", "Güneş", "", ""}, {"Ömer", "Şahin", "", ""}, {"Şule", "Ören", "", ""},
            {"Ümit", "Çelik", "", ""},   {"Zeki", "Kara", "", ""}};
    }

    void openPhoneBook(const std::vector<std::vector<std::string>>& rows = phoneBook())
    {
        createTable(rows);
        configure(Table1);
        DataSource1.SetDataSet(&Table1);
        link.SetDataSource(&DataSource1);
        Table1.Open();
    }

    void createWindow()
    {
        window = std::make_unique<QDialog>();
        window->resize(215, 120);
        edit1 = makeEdit("DBFinderEdit1", "Vadov", "AD", 40);
        edit2 = makeEdit("DBFinderEdit2", "Vuvev", "SOYAD", 64);
        auto* ok = new QPushButton("OK", window.get());
        ok->setGeometry(176, 90, 30, 20);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, window.get(), &QDialog::accept);
    }

    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        edit1->setFocus(Qt::TabFocusReason);
    }

    // Types `text` one character at a time, each a press and a release, as a keyboard does.
    static void type(QWidget* widget, const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(widget, keyOf(c), Qt::NoModifier);
    }

    static void typeKey(QWidget* widget, int key, const QString& text)
    {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), text, Qt::NoModifier);
    }

    static QString q(const std::string& s) { return QString::fromStdString(s); }
    std::string surname() { return Table1.FieldByName("SOYAD").AsString(); }

    void TearDown() override
    {
        EXPECT_EQ(errorBoxes.take(), std::vector<QString>{});
        EXPECT_EQ(Application->LastResortCatches(), lastResortCatchesBefore)
            << "an event function let an exception out";
    }

    ErrorBoxes errorBoxes;
    const int lastResortCatchesBefore = Application->LastResortCatches();
    std::unique_ptr<QDialog> window;
    TDBFinderEdit* edit1 = nullptr;
    TDBFinderEdit* edit2 = nullptr;

private:
    static char keyOf(QChar c) { return c.toLatin1(); }

    TDBFinderEdit* makeEdit(const char* name, const char* stored, const char* field, int top)
    {
        auto* edit = new TDBFinderEdit(window.get());
        edit->setObjectName(name);
        edit->setGeometry(56, top, 113, 21);
        edit->setText(stored);
        edit->setDataField(field);
        edit->setDataSource(&DataSource1);
        return edit;
    }
};
