// Pelinta's entry point: creates the four windows in their fixed order, runs the program and
// reports a failure to start in the error box. The exit code is 0 on every path. The one option,
// --first-run, first gives a user without a phone book an empty one (unless the phone book is on a
// server); other arguments are ignored.
#include "Exception.h"

#include "FirstRun.h"
#include "FontWarmUp.h"
#include "InputMethodChoice.h"
#include "PendingChange.h"
#include "PhoneBook.h"
#include "PictureCache.h"
#include "ShutdownDeadline.h"
#include "Skins.h"
#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    // Outlives the application object, whose teardown it watches.
    ShutdownDeadline teardown;
    InputMethodChoice::prepare();
    TApplication application(argc, argv);
    application.setWindowIcon(PictureCache::icon(Skins::Pixels::Icon));
    FontWarmUp fonts;
    try {
        Application->Initialize();
        // A phone book on a server is the server's to make; nothing is made in the data home.
        if (application.arguments().mid(1).contains(FirstRun::Option) &&
            PhoneBook::ServerConnection().empty())
            FirstRun::prepare(PhoneBook::DataDirectory());
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->CreateForm(AboutBox);
        Application->Run();
        PendingChange::settleAtProgramEnd(Form1->Table1);
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    // The last window has closed: the program ends well within two seconds.
    teardown.start(1500ms, 0);
    return 0;
}
