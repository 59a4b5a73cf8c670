// Pelinta's entry point: creates the four windows in their fixed order, runs the program and
// reports a failure to start in the error box. The exit code is 0 on every path.
#include "Exception.h"

#include <QIcon>

#include "PendingChange.h"
#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    application.setWindowIcon(QIcon(":/skins/icon.png"));
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->CreateForm(AboutBox);
        Application->Run();
        PendingChange::settleAtProgramEnd(Form1->Table1);
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    return 0;
}
