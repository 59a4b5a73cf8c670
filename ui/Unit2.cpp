#include "Unit2.h"

#include "DataBinding.h"
#include "Unit1.h"

#include <QLabel>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TForm(parent)
{
    Q_ASSERT_X(Form1, "TForm2", "the main window, with the data source, is created first");
    setupUi(this);
    // The plain labels size themselves to their texts; the stored sizes fit them only in the
    // original font.
    for (QLabel* label : {Label1, Label2, Label3, Label4})
        label->adjustSize();
    DataBinding::bind(this, {{"Form1.DataSource1", &Form1->DataSource1}});
}

void TForm2::YuSoftLabel1Click()
{
    Form2->Close();
}
