#include "Unit4.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : TForm(parent)
{
    setupUi(this);
    // A dialog frame: title bar with the close button only, not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void TAboutBox::OKButtonClick()
{
    AboutBox->Close();
}
