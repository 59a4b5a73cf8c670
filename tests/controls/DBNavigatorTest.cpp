/*
 * Drives a data navigator through the fixture's window and table, checking its layout, the enabled
 * state of its buttons, its operations, hints, pictures and auto-repeat. Most tests open the table
 * with a few first names, press buttons by simulated mouse events or direct calls, then read back
 * the current record, the table's state and the signals sent. Direct calls to BtnClick and
 * RepeatTimerExpired get round disabled buttons and real waiting, and let an exception reach the
 * test. Rows must be opened before a button is used, and table-driven cases start over before each
 * open, since earlier actions leave the table closed, editing or changed.
 */
#include "RecordEditFixture.h"

#include "EDBEngineError.h"
#include "TNavButton_p.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <set>

using DBNavigator = RecordEditFixture;

namespace {

// Gives "Ad100", "Ad101" and so on. The numbers start at 100 so that the names have equal length
// and sort as text in the order they were made, up to 900 of them.
std::vector<std::string> names(int count)
{
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back("Ad" + std::to_string(100 + i));
    return result;
}

} // namespace

TEST_F(DBNavigator, TenButtonsInARowNoneTakingTheFocus)
{
    open({"Ali"});
    navigator->setCursor(Qt::PointingHandCursor);
    for (int i = 0; i < TDBNavigator::ButtonCount; ++i) {
        QWidget* button = navigator->Button(Btn(i));
        // Without gaps: button 4, for example, starts at x = 92, and the ten together take 230
        // pixels.
        EXPECT_EQ(button->geometry(), QRect(23 * i, 0, 23, 18)) << i;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor); // the navigator's own
    }
    EXPECT_EQ(navigator->focusPolicy(), Qt::NoFocus);

    // Clicking the navigator must not disturb the edit being typed in: both the focus and the
    // caret position have to survive the click.
    focus(Soyad);
    edit(Soyad).setCursorPosition(3);
    click(Btn::nbNext);
    EXPECT_EQ(QApplication::focusWidget(), &edit(Soyad));
    EXPECT_EQ(edit(Soyad).cursorPosition(), 3);
}

TEST_F(DBNavigator, VisibleButtonsShareTheWidth)
{
    open({"Ali"});
    // Two visible buttons split the full 230 pixels, 115 each, and close up to the left edge
    // although Prior is normally second.
    navigator->setVisibleButtons(TDBNavigator::bsPrior | TDBNavigator::bsNext);
    EXPECT_FALSE(navigator->Button(Btn::nbFirst)->isVisible());
    EXPECT_EQ(navigator->Button(Btn::nbPrior)->geometry(), QRect(0, 0, 115, 18));
    EXPECT_EQ(navigator->Button(Btn::nbNext)->geometry(), QRect(115, 0, 115, 18));
}

// The buttons' enabled states, in order First Prior Next Last Insert Delete Edit Post Cancel
// Refresh.
TEST_F(DBNavigator, EnablingFollowsTheTable)
{
    // One row of the table below: the records to open, what to do next, and the expected buttons
    // as ten characters, '+' for enabled and '-' for disabled.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool readOnly;
        std::function<void()> action;
        std::string enabled;
    };
    const auto nothing = [] {};
    // The returned function runs long after this call has ended, so it holds its own copy of the
    // button; presses copies its whole list for the same reason.
    const auto press = [this](Btn button) { return [this, button] { click(button); }; };
    const auto presses = [this](std::vector<Btn> buttons) {
        return [this, buttons] {
            for (Btn button : buttons)
                click(button);
        };
    };
    // The first two characters follow BOF and the next two EOF. "++--+++--+" thus reads: at the
    // end, First and Prior work, Next and Last do not, the record may be changed, and nothing is
    // waiting to be posted.
    const std::vector<Case> cases = {
        {"empty table", {}, false, nothing, "----+-+--+"},
        {"first entry", {"A", "B", "C"}, false, nothing, "--+++++--+"},
        {"middle entry", {"A", "B", "C"}, false, press(Btn::nbNext), "+++++++--+"},
        {"last entry", {"A", "B", "C"}, false, press(Btn::nbLast), "++--+++--+"},
        {"read-only table", {"A", "B", "C"}, true, nothing, "--++------"},
        {"read-only, at the end", {"A", "B"}, true, press(Btn::nbLast), "++--------"},
        {"editing", {"A", "B", "C"}, false, presses({Btn::nbNext, Btn::nbEdit}), "++++++-+++"},
        {"inserting", {"A", "B", "C"}, false, presses({Btn::nbLast, Btn::nbInsert}), "++--++-+++"},
        {"inserting into an empty table", {}, false, press(Btn::nbInsert), "----+--+++"},
        {"editing an empty table inserts", {}, false, press(Btn::nbEdit), "----+--+++"},
        // Post, Cancel, Refresh and Delete leave neither BOF nor EOF set.
        {"posted on the first",
         {"A", "B"},
         false,
         presses({Btn::nbEdit, Btn::nbPost}),
         "+++++++--+"},
        {"cancelled on the last",
         {"A", "B"},
         false,
         presses({Btn::nbLast, Btn::nbEdit, Btn::nbCancel}),
         "+++++++--+"},
        {"refreshed on the first", {"A", "B"}, false, press(Btn::nbRefresh), "+++++++--+"},
        {"Next after Refresh on the last",
         {"A", "B"},
         false,
         presses({Btn::nbLast, Btn::nbRefresh, Btn::nbNext}),
         "++--+++--+"},
        {"last entry deleted", {"A"}, false, press(Btn::nbDelete), "----+-+--+"},
        {"table closed", {"A", "B"}, false, [this] { Table1.Close(); }, "----------"},
        {"navigator disabled",
         {"A", "B"},
         false,
         [this] { navigator->setEnabled(false); },
         "----------"},
        {"navigator enabled again",
         {"A", "B"},
         false,
         [this] {
             navigator->setEnabled(false);
             // This click must be lost. Had it moved to the second record, First and Prior would
             // be enabled at the end and the expected string would start with "++".
             click(Btn::nbNext);
             navigator->setEnabled(true);
         },
         "--+++++--+"},
        {"table opened again",
         {"A", "B"},
         false,
         [this] {
             // The navigator stays attached throughout, so it has to notice both the closing and
             // the opening by itself; reopening starts at the first record again.
             Table1.Close();
             Table1.Open();
         },
         "--+++++--+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An action may leave the navigator disabled or the table closed, so no case may inherit
        // from the one before.
        startOver();
        open(c.rows, c.readOnly);
        c.action();
        EXPECT_EQ(enabledButtons(), c.enabled);
    }
}

TEST_F(DBNavigator, EachButtonCallsItsOperation)
{
    // Expected are the fields of the record that is current after the click, and the table's
    // state. The before step puts the table where the button has a visible effect.
    struct Case {
        Btn button;
        std::function<void()> before;
        std::string ad, soyad;
        TDataSetState state;
    };
    const auto atLast = [this] { Table1.Last(); };
    const auto atSecond = [this] { Table1.Next(); };
    // Leaves an unposted change on the second record: "Soyad B" becomes "Soyad Bx". Post must keep
    // the x and Cancel must drop it.
    const auto typing = [this] {
        Table1.Next();
        focus(Soyad);
        type("x");
    };
    // Deleting the second of A, B and C makes C current, since the following record moves up into
    // the gap.
    const Case cases[] = {
        {Btn::nbFirst, atLast, "A", "Soyad A", dsBrowse},
        {Btn::nbPrior, atSecond, "A", "Soyad A", dsBrowse},
        {Btn::nbNext, atSecond, "C", "Soyad C", dsBrowse},
        {Btn::nbLast, atSecond, "C", "Soyad C", dsBrowse},
        {Btn::nbInsert, atSecond, "", "", dsInsert},
        {Btn::nbDelete, atSecond, "C", "Soyad C", dsBrowse},
        {Btn::nbEdit, atSecond, "B", "Soyad B", dsEdit},
        {Btn::nbPost, typing, "B", "Soyad Bx", dsBrowse},
        {Btn::nbCancel, typing, "B", "Soyad B", dsBrowse},
        {Btn::nbRefresh, atSecond, "B", "Soyad B", dsBrowse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QMetaEnum::fromType<Btn>().valueToKey(c.button));
        startOver();
        open({"A", "B", "C"});
        c.before();
        // Created after the preparation, so that it records just the click under test.
        QSignalSpy clicked(navigator, &TDBNavigator::Click);
        click(c.button);
        EXPECT_EQ(field("AD"), c.ad);
        EXPECT_EQ(field("SOYAD"), c.soyad);
        // The edit must follow the table too, not only the field's value.
        EXPECT_EQ(edit(Soyad).text(), QString::fromStdString(c.soyad));
        EXPECT_EQ(Table1.State(), c.state);
        // An assertion that ends the test, because the next line reads the first recorded signal.
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked[0][0].value<Btn>(), c.button);
        if (c.button == Btn::nbDelete) {
            EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"A", "C"}));
        }
        if (c.button == Btn::nbPost) {
            // Row 1 is the second record, B, and column 1 its surname.
            EXPECT_EQ(storedRows()[1][1], "Soyad Bx");
        }
    }
}

TEST_F(DBNavigator, ADisabledButtonIgnoresTheMouse)
{
    // On the first record Prior is disabled, and without a pending change so is Post.
    open({"A", "B"});
    QSignalSpy clicked(navigator, &TDBNavigator::Click);
    click(Btn::nbPrior);
    click(Btn::nbPost);
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(field("AD"), "A");
}

TEST_F(DBNavigator, NothingHappensWithoutAnOpenTable)
{
    open({"A", "B"});
    Table1.Close();
    QSignalSpy clicked(navigator, &TDBNavigator::Click);
    // Called directly, because a mouse click on a disabled button would never get this far. The
    // first call meets a closed table, the second an open one that the navigator is no longer
    // attached to.
    navigator->BtnClick(Btn::nbNext);
    navigator->setDataSource(nullptr);
    Table1.Open();
    navigator->BtnClick(Btn::nbNext);
    EXPECT_EQ(field("AD"), "A");
    EXPECT_EQ(clicked.size(), 0);
    // The table is open here, so the buttons are disabled purely for want of a data source.
    EXPECT_EQ(enabledButtons(), "----------");
}

TEST_F(DBNavigator, AFailedOperationIsReportedAndNotAnnounced)
{
    open({"A", "B"});
    // The new entry repeats the first name "B", which the table already holds. Next has to settle
    // the pending entry before it can move, and that is where the failure arises.
    click(Btn::nbInsert);
    type("B");
    QSignalSpy clicked(navigator, &TDBNavigator::Click);
    // Settling posts a key violation.
    EXPECT_THROW(navigator->BtnClick(Btn::nbNext), EDBEngineError);
    // Click is announced after success only. The table stays in insert state, so the typed entry
    // is still there to be corrected.
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(Table1.State(), dsInsert);
}

TEST_F(DBNavigator, DeleteAsksOnlyWhenConfirmDeleteIsOn)
{
    open({"A", "B"});
    EXPECT_FALSE(navigator->ConfirmDelete());
    click(Btn::nbDelete);
    EXPECT_EQ(storedFirstNames(), std::vector<std::string>{"B"});

    navigator->setConfirmDelete(true);
    QString asked;
    // Must be queued before the click: the message box runs its own event loop and blocks the
    // click until it is answered, and this function answers it from inside that loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Inside the lambda this returns from the lambda alone, not from the test.
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    click(Btn::nbDelete);
    EXPECT_EQ(asked, "Delete record?");
    // The answer was No, so B, the one record left after the unconfirmed deletion of A, is still
    // stored.
    EXPECT_EQ(storedFirstNames(), std::vector<std::string>{"B"});
}

TEST_F(DBNavigator, HintsShowOnlyWhenShowHintIsOn)
{
    open({"A"});
    EXPECT_FALSE(navigator->ShowHint());
    EXPECT_EQ(navigator->Button(Btn::nbFirst)->toolTip(), "");
    navigator->setShowHint(true);
    EXPECT_EQ(navigator->Button(Btn::nbFirst)->toolTip(), "First record");
    EXPECT_EQ(navigator->Button(Btn::nbRefresh)->toolTip(), "Refresh data");
    // An empty hint, as for Prior, and one beyond the end of the list, as for Last, both fall back
    // to the built-in text. The change shows at once while hints are on.
    navigator->setHints({"İlk kayıt", "", "Sonraki kayıt"});
    EXPECT_EQ(navigator->Button(Btn::nbFirst)->toolTip(), "İlk kayıt");
    EXPECT_EQ(navigator->Button(Btn::nbPrior)->toolTip(), "Prior record");
    EXPECT_EQ(navigator->Button(Btn::nbNext)->toolTip(), "Sonraki kayıt");
    EXPECT_EQ(navigator->Button(Btn::nbLast)->toolTip(), "Last record");
}

namespace {

// Pixel counts by colour; light and dark are the palette's bevel colours, which also draw the
// embossed picture.
struct Colours {
    int black = 0;
    int light = 0;
    int dark = 0;
};

// Counts the picture's pixels inside the button's face, away from the bevel.
Colours glyphColours(QWidget* button)
{
    const QImage image = button->grab().toImage();
    const QPalette& palette = button->palette();
    Colours counted;
    // The two outermost pixels on every side are left out, because the bevel there uses the same
    // light and dark colours and would be counted as picture.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            // Drops the alpha byte, so that colours are compared by red, green and blue alone.
            const QRgb pixel = image.pixel(x, y) & 0xffffff;
            counted.black += pixel == 0;
            counted.light += pixel == (palette.color(QPalette::Light).rgb() & 0xffffff);
            counted.dark += pixel == (palette.color(QPalette::Dark).rgb() & 0xffffff);
        }
    }
    return counted;
}

} // namespace

TEST_F(DBNavigator, PicturesAreBlackWhenEnabledAndEmbossedWhenDisabled)
{
    open({"A", "B"}); // First and Prior disabled, Next and Last enabled
    std::set<QByteArray> pictures;
    for (int i = 0; i < TDBNavigator::ButtonCount; ++i) {
        QWidget* button = navigator->Button(Btn(i));
        SCOPED_TRACE(i);
        const Colours colours = glyphColours(button);
        // Both branches get exercised: on the first of two records in browse state First, Prior,
        // Post and Cancel are disabled and the other six enabled.
        if (button->isEnabled()) {
            EXPECT_GT(colours.black, 8);
            EXPECT_EQ(colours.dark, 0);
        } else {
            EXPECT_EQ(colours.black, 0);
            EXPECT_GT(colours.dark, 8);
            EXPECT_GT(colours.light, 4); // the highlight of the embossing
        }
        const QImage image = button->grab().toImage();
        // The byte array copies the pixels, as the image is gone after this pass. Equal pictures
        // would fall together in the set and make it smaller than ten.
        pictures.insert(
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), size_t(TDBNavigator::ButtonCount)); // ten different pictures
}

// Run also at ratio 2 (QT_SCALE_FACTOR, see CMakeLists.txt): every picture shows exactly as drawn
// for the screen's ratio, the refresh arrow's ring included, not as the 1x picture enlarged.
TEST_F(DBNavigator, PicturesAreDrawnAtTheScreensPixelRatio)
{
    open({"A", "B"}); // the enabled ones show their pictures in black
    for (int i = 0; i < TDBNavigator::ButtonCount; ++i) {
        QWidget* button = navigator->Button(Btn(i));
        if (!button->isEnabled())
            continue;
        SCOPED_TRACE(i);
        const qreal ratio = button->devicePixelRatioF();
        const QImage shown = button->grab().toImage();
        const QImage drawn = TNavButton::glyph(Btn(i), Qt::black, ratio);
        // The centring is worked out in whole logical pixels and scaled afterwards, so the picture
        // starts on a whole logical pixel at ratio 2 as well.
        const QPoint origin = QPoint((button->width() - TNavButton::GlyphSize) / 2,
                                     (button->height() - TNavButton::GlyphSize) / 2) *
                              ratio;
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                // Only fully opaque pixels count as drawn, so a half-transparent edge, as scaling
                // would leave, shows up as a difference.
                const bool inDrawing = qAlpha(drawn.pixel(x, y)) == 255;
                const bool black = (shown.pixel(origin + QPoint(x, y)) & 0xffffff) == 0;
                // Counts mismatches both ways: a drawn pixel that is not black on screen, and a
                // black one that was not drawn.
                differing += inDrawing != black;
            }
        EXPECT_EQ(differing, 0);
    }
}

// Auto-repeat, with the timer's expiry driven by hand: the pauses are the timer's intervals.
TEST_F(DBNavigator, HoldingNextStepsAfterAPauseThenRepeatedly)
{
    open(names(20));
    QWidget* next = navigator->Button(Btn::nbNext);
    const QTimer& timer = navigator->RepeatTimer();
    // Pressing only starts the timer; the record does not move until the first expiry or the
    // release.
    QTest::mousePress(next, Qt::LeftButton);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 400);
    EXPECT_EQ(field("AD"), "Ad100");

    // The first expiry steps and shortens the interval from 400 to 100; later ones step at that
    // pace.
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad101");
    EXPECT_EQ(timer.interval(), 100);
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad102");

    // The timer keeps running while the pointer is outside, and its expiries are passed over, so
    // that coming back needs no new press.
    QTest::mouseMove(next, QPoint(-10, 5)); // off the button: steps pause
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad102");
    EXPECT_TRUE(timer.isActive());
    QTest::mouseMove(next, QPoint(5, 5)); // back: they resume
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad103");

    QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(5, 5)); // one more, as every click
    EXPECT_EQ(field("AD"), "Ad104");
    EXPECT_FALSE(timer.isActive());
}

TEST_F(DBNavigator, ReleasingOffTheButtonStopsWithoutAStep)
{
    open(names(5));
    QWidget* prior = navigator->Button(Btn::nbPrior);
    // Starts at Ad104, so the single expiry below steps back to Ad103.
    Table1.Last();
    QTest::mousePress(prior, Qt::LeftButton);
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad103");
    // The button is 23 pixels wide, so x = 40 is well outside it.
    QTest::mouseMove(prior, QPoint(40, 5));
    QTest::mouseRelease(prior, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_FALSE(navigator->RepeatTimer().isActive());
    EXPECT_EQ(field("AD"), "Ad103");
}

TEST_F(DBNavigator, RepeatingStopsAtTheEnd)
{
    open(names(3));
    QWidget* next = navigator->Button(Btn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    navigator->RepeatTimerExpired();
    // Reaching the last record, Ad102, does not set EOF. Only the third expiry, which tries to go
    // past it, does.
    navigator->RepeatTimerExpired();
    EXPECT_EQ(field("AD"), "Ad102");
    navigator->RepeatTimerExpired(); // EOF: Next and Last disabled, the held press forgotten
    EXPECT_EQ(enabledButtons().substr(0, 4), "++--");
    EXPECT_FALSE(navigator->RepeatTimer().isActive());
    // The button was disabled while held, so this release must not count as a click.
    QTest::mouseRelease(next, Qt::LeftButton);
    EXPECT_EQ(field("AD"), "Ad102");
    EXPECT_TRUE(Table1.Eof());
}

TEST_F(DBNavigator, AFailedRepeatedStepStopsTheRepeat)
{
    open(names(5));
    click(Btn::nbInsert);
    // Duplicates an existing name, so the first repeated step fails on posting the entry before it
    // can move.
    type("Ad101");
    QWidget* next = navigator->Button(Btn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    EXPECT_THROW(navigator->RepeatTimerExpired(), EDBEngineError);
    // Were the timer left running, the same failure would come back at every expiry.
    EXPECT_FALSE(navigator->RepeatTimer().isActive());
    QTest::mouseRelease(next, Qt::LeftButton);
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_EQ(errors().size(), 0u); // the release after the failure did not step again
}

// The same with the real timer, its pauses shortened; only progress is awaited, never a time.
TEST_F(DBNavigator, TheRepeatTimerDrivesTheSteps)
{
    // Enough records that the repeat is not ended by EOF while the test waits for the fourth.
    open(names(50));
    navigator->setRepeatPauses(20, 5);
    QWidget* next = navigator->Button(Btn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    // Compares with >= because several steps may pass between two checks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field("AD") >= "Ad103"; }, 5000));
    // Released outside, the button adds no step of its own, so the record read next has to be
    // final.
    QTest::mouseMove(next, QPoint(-10, 5));
    QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(-10, 5));
    const std::string reached = field("AD");
    EXPECT_FALSE(navigator->RepeatTimer().isActive()) << "the release stops the repeat";
    // A step still under way would run here and move the record past the one noted.
    QCoreApplication::processEvents();
    EXPECT_EQ(field("AD"), reached);
}
