#include "Unit4.h"

#include "DialogTitleBar.h"

#include <QLabel>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    // A dialog frame: title bar with the close button only, not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The labels size themselves to their texts; the stored widths fit the stored texts only
    // in the original font.
    for (QLabel* label : Panel1->findChildren<QLabel*>()) {
        if (!label->wordWrap())
            label->adjustSize();
    }
    DialogTitleBar::installOnWayland(this);
}

void TAboutBox::OKButtonClick()
{
    AboutBox->Close();
}
