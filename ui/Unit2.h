#pragma once

// The record-edit window: the current entry in four edit boxes under a ten-button navigator, on
// the plate skin. It keeps no data of its own: every control is bound to the main window's data
// source, so the table's state, and a change left pending here, outlive the window's showing.
// The "kapat" label closes it.
#include "TForm.h"
#include "ui_Unit2.h"

class TForm2 : public TForm, public Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

public slots:
    void YuSoftLabel1Click();
};

extern TForm2* Form2;
