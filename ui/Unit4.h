#pragma once

// The about box: the program's picture, name, version, copyright and web address, and an OK
// button that puts it away. Shown without being modal; closing only hides it.
#include "TForm.h"
#include "ui_Unit4.h"

class TAboutBox : public TForm, public Ui::TAboutBox {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

public slots:
    void OKButtonClick();
};

extern TAboutBox* AboutBox;
