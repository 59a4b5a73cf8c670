#pragma once

// The search window: a first-name and a surname search edit on the plate skin, and a tick and a
// cross that close it. Typing in an edit makes the first matching entry current for the whole
// program at once; closing never moves the current entry back.
#include "TForm.h"
#include "ui_Unit3.h"

class TForm3 : public TForm, public Ui::TForm3 {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);

public slots:
    void CoolButton1Click();
    void CoolButton2Click();
};

extern TForm3* Form3;
