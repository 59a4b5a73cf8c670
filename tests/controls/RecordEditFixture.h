#pragma once

#include "DataFixture.h"
#include "PhoneBook.h"
#include "TApplication.h"
#include "TDBEdit.h"
#include "TDBNavigator.h"
#include "TDBText.h"
#include "TestSupport.h"

#include <QTest>

#include <array>
#include <filesystem>
#include <memory>

using Btn = TDBNavigator::TNavigateBtn;

// The record-edit window's controls on a phone book in a temporary directory: a navigator and
// four edits bound to the table's data source after the table has opened, as the window binds
// them at start; and, standing in for the main window, a text bound to the first name.
class RecordEditFixture : public DataFixture {
protected:
    enum Edit { Ad, Soyad, Telefon1, Telefon2 };

    void open(const std::vector<std::string>& firstNames, bool readOnly = false)
    {
        Table1.ReadOnly = readOnly;
        openWith(firstNames);
        build();
    }

    void build()
    {
        window = std::make_unique<QWidget>();
        window->resize(299, 182);
        navigator = new TDBNavigator(window.get());
        navigator->setObjectName("DBNavigator1");
        navigator->setGeometry(36, 24, 230, 18);
        navigator->setDataSource(&DataSource1);
        const char* const fields[] = {"AD", "SOYAD", "TELEFON1", "TELEFON2"};
        for (int i = 0; i < 4; ++i) {
            auto* edit = new TDBEdit(window.get());
            edit->setObjectName(QString("DBEdit%1").arg(i + 1));
            edit->setGeometry(i % 2 ? 160 : 32, i < 2 ? 72 : 110, 113, 21);
            edit->setDataField(fields[i]);
            edit->setDataSource(&DataSource1);
            edits[size_t(i)] = edit;
        }
        mainText = std::make_unique<TDBText>();
        mainText->setDataField("AD");
        mainText->setDataSource(&DataSource1);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        focus(Ad);
    }

    // For tables of cases: the controls and the table go, and the next open() starts afresh.
    void startOver()
    {
        window.reset();
        mainText.reset();
        navigator = nullptr;
        edits = {};
        Table1.Close();
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry.path());
    }

    TDBEdit& edit(Edit which) { return *edits[size_t(which)]; }

    void focus(Edit which)
    {
        edit(which).setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &edit(which));
    }

    // Keys as the keyboard sends them to the focused control, each with the text it types.
    static void type(const QString& text)
    {
        for (QChar c : text) {
            const auto key = Qt::Key(c.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c),
                                Qt::NoModifier);
        }
    }

    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    void click(Btn button) { QTest::mouseClick(navigator->Button(button), Qt::LeftButton); }

    // '+' for an enabled button, '-' for a disabled one, in button order.
    std::string enabledButtons() const
    {
        std::string mask;
        for (int i = 0; i < TDBNavigator::ButtonCount; ++i)
            mask += navigator->Button(Btn(i))->isEnabled() ? '+' : '-';
        return mask;
    }

    std::vector<std::vector<std::string>> storedRows()
    {
        auto file = engine::TableFile::open(dir.path(), PhoneBook::TableName, {true, false});
        std::vector<std::vector<std::string>> rows;
        for (auto row = file->first(); row; row = file->next(*row))
            rows.push_back(row->values);
        return rows;
    }

    std::string field(const char* name) { return Table1.FieldByName(name).AsString(); }
    // The texts of the error boxes shown since the last look.
    std::vector<QString> errors() { return errorBoxes.take(); }

    void TearDown() override
    {
        EXPECT_EQ(errors(), std::vector<QString>{});
        EXPECT_EQ(Application->LastResortCatches(), lastResortCatchesBefore)
            << "an event function let an exception out";
    }

    ErrorBoxes errorBoxes;
    const int lastResortCatchesBefore = Application->LastResortCatches();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TDBText> mainText;
    TDBNavigator* navigator = nullptr;
    std::array<TDBEdit*, 4> edits{};
};
