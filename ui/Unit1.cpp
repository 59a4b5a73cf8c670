#include "Unit1.h"

#include "DataBinding.h"
#include "PhoneBook.h"
#include "TApplication.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    // The table's stored settings. It opens last, once every control of the window is linked.
    DataSource1.Name = "DataSource1";
    DataSource1.SetDataSet(&Table1);
    Table1.Name = "Table1";
    PhoneBook::Configure(Table1, PhoneBook::DataDirectory());
    DataBinding::bind(this, {{"DataSource1", &DataSource1}});
    Table1.SetActive(true);
}

void TForm1::YusoftGradientButton1Click()
{
    Form2->ShowModal();
}

void TForm1::YusoftGradientButton2Click()
{
    Form3->ShowModal();
}

void TForm1::YusoftGradientButton3Click()
{
    Form1->Table1.Next();
}

void TForm1::YusoftGradientButton4Click()
{
    Form1->Table1.Prior();
}

void TForm1::YuSoftLabel1Click()
{
    AboutBox->Show();
}

void TForm1::YuSoftLabel2Click()
{
    Form1->Close();
}

void TForm1::YuSoftLabel3Click()
{
    Application->Minimize();
}
