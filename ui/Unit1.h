#pragma once

// The main window: one entry of the phone book on the main skin, four buttons ("+" opens the
// record-edit window, "?" the search window, ">" and "<" step), three labels ("?" about box,
// "x" close, "-" minimise). It owns the contact table and its data source, which every
// data-bound control of every window uses.
#include "TDataSource.h"
#include "TEditLockKeeper.h"
#include "TForm.h"
#include "TTable.h"
#include "ui_Unit1.h"

#include <filesystem>
#include <vector>

class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    TDataSource DataSource1;
    TTable Table1;
    TEditLockKeeper LockKeeper1; // keeps an open edit's record locked

    // Imports contact files (vCard, CSV, Paradox tables) into the phone book, all or
    // nothing, and tells the user how it went; the first imported entry becomes current.
    void ImportFiles(const std::vector<std::filesystem::path>& files);

public slots:
    void YusoftGradientButton1Click();
    void YusoftGradientButton2Click();
    void YusoftGradientButton3Click();
    void YusoftGradientButton4Click();
    void YuSoftLabel1Click();
    void YuSoftLabel2Click();
    void YuSoftLabel3Click();

protected:
    // Contact files dropped on the window are imported.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

extern TForm1* Form1;
