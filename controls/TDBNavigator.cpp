/*
 * Drives a table through a row of buttons that move the current record, edit it, post, cancel or
 * refresh. A press reaches buttonPressed, which may start the repeat timer; release and timer
 * expiry both end in BtnClick, the one place that calls the table and then emits Click. Both paths
 * run it inside CatchEventException, so a table error ends there instead of escaping into the
 * event loop. In the other direction, dataStateChanged compares the table's state with two saved
 * flags and re-enables only the affected buttons.
 */
#include "TDBNavigator.h"

#include "TApplication.h"
#include "TDataSource.h"
#include "TNavButton_p.h"
#include "TTable.h"

#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>

namespace {

constexpr int kButtonWidth = 23;
constexpr int kButtonHeight = 18;

// Indexed by TNavigateBtn, as is kButtonNames, so the order of both must follow that enumeration.
const char* const kDefaultHints[TDBNavigator::ButtonCount] = {
    "First record",  "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};

const char* const kDeleteQuestion = "Delete record?";

const char* const kButtonNames[TDBNavigator::ButtonCount] = {
    "İlk kayda git",        "Önceki kayda git", "Sonraki kayda git", "Son kayda git",
    "Yeni kayıt ekle",      "Kaydı sil",        "Kaydı düzenle",     "Değişikliği kaydet",
    "Değişikliği iptal et", "Kayıtları yenile"};

bool repeats(TDBNavigator::TNavigateBtn button)
{
    return button == TDBNavigator::nbPrior || button == TDBNavigator::nbNext;
}

} // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent)
{
    // A click on the navigator itself takes no focus, so an edit box being typed in is not made to
    // write back by it.
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < ButtonCount; ++i) {
        const auto kind = TNavigateBtn(i);
        auto* button = new TNavButton(kind, this);
        button->OnPress = [this, kind] { buttonPressed(kind); };
        button->OnRelease = [this, kind](bool over) { buttonReleased(kind, over); };
        button->OnPressCancelled = [this] { stopRepeat(); };
        m_buttons[size_t(i)] = button;
    }
    connect(&m_repeatTimer, &QTimer::timeout, this,
            [this] { TApplication::CatchEventException([this] { RepeatTimerExpired(); }); });
    resize(sizeHint());
    // Must come after the loop, since the update methods dereference entries of m_buttons.
    updateAllButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::setDataSource(TDataSource* dataSource)
{
    m_link.SetDataSource(dataSource);
    // The saved flags may describe the former source, so everything is recomputed here without
    // comparing.
    updateAllButtons();
}

void TDBNavigator::setVisibleButtons(TButtonSet buttons)
{
    if (m_visibleButtons == buttons)
        return;
    m_visibleButtons = buttons;
    layoutButtons();
    // sizeHint depends on the number of visible buttons, so a surrounding layout has to ask for it
    // again.
    updateGeometry();
}

void TDBNavigator::setShowHint(bool show)
{
    if (m_showHint == show)
        return;
    m_showHint = show;
    applyHints();
}

void TDBNavigator::setHints(const QStringList& hints)
{
    if (m_hints == hints)
        return;
    m_hints = hints;
    applyHints();
}

QWidget* TDBNavigator::Button(TNavigateBtn button) const
{
    return m_buttons[size_t(button)];
}

// Does nothing without an active table. Click is emitted only once the operation has returned: a
// declined deletion or an exception leaves it unsent, and the exception goes to the caller.
void TDBNavigator::BtnClick(TNavigateBtn button)
{
    if (!isActive())
        return;
    TTable& table = *m_link.DataSet();
    switch (button) {
    case nbFirst:
        table.First();
        break;
    case nbPrior:
        table.Prior();
        break;
    case nbNext:
        table.Next();
        break;
    case nbLast:
        table.Last();
        break;
    case nbInsert:
        table.Insert();
        break;
    case nbDelete:
        if (m_confirmDelete && !confirmDelete())
            return;
        table.Delete();
        break;
    case nbEdit:
        table.Edit();
        break;
    case nbPost:
        table.Post();
        break;
    case nbCancel:
        table.Cancel();
        break;
    case nbRefresh:
        table.Refresh();
        break;
    }
    emit Click(button);
}

QString TDBNavigator::ButtonName(TNavigateBtn button)
{
    return QString::fromUtf8(kButtonNames[button]);
}

bool TDBNavigator::confirmDelete()
{
    return QMessageBox::question(this, window()->windowTitle(), tr(kDeleteQuestion)) ==
           QMessageBox::Yes;
}

// A new initial pause counts from the next press; a new repeat pause is picked up at the next
// timer expiry, even during a hold.
void TDBNavigator::setRepeatPauses(int initialMs, int repeatMs)
{
    m_initialRepeatPause = initialMs;
    m_repeatPause = repeatMs;
}

// The press itself does not move the record. With pauses of 400 and 100 ms, a button held for 650
// ms steps at about 400, 500 and 600 ms and once more on release; a short click steps only on
// release.
void TDBNavigator::buttonPressed(TNavigateBtn button)
{
    if (!repeats(button))
        return;
    m_repeatButton = button;
    m_repeatTimer.start(m_initialRepeatPause);
}

void TDBNavigator::buttonReleased(TNavigateBtn button, bool over)
{
    // Stopped before BtnClick, so no repeat step can fall due while the release's own step runs.
    stopRepeat();
    if (over)
        TApplication::CatchEventException([this, button] { BtnClick(button); });
}

void TDBNavigator::RepeatTimerExpired()
{
    // The first expiry comes after the initial pause; from here on the shorter or longer repeat
    // pause applies.
    m_repeatTimer.setInterval(m_repeatPause);
    const TNavButton& button = *m_buttons[size_t(m_repeatButton)];
    if (!button.isDown()) {
        stopRepeat();
        return;
    }
    // With the pointer outside, the step is skipped but the timer runs on, so stepping resumes
    // when the pointer returns.
    if (!button.isPointerOver())
        return;
    try {
        BtnClick(m_repeatButton);
    } catch (...) {
        // Repeating a failed step would raise the same error every pause, each over the last.
        stopRepeat();
        m_buttons[size_t(m_repeatButton)]->cancelPress();
        throw;
    }
}

void TDBNavigator::stopRepeat()
{
    m_repeatTimer.stop();
}

bool TDBNavigator::isActive() const
{
    return m_link.Active();
}

// Needs a data set: callers test isActive first, as they do for canModify.
bool TDBNavigator::isEditing() const
{
    return IsEditing(m_link.DataSet()->State());
}

bool TDBNavigator::canModify() const
{
    return m_link.DataSet()->CanModify();
}

// Activity is checked first because it affects every button, while a change of editing state
// affects only the second group. Both branches end in updateEditButtons, which saves the flags for
// the next comparison.
void TDBNavigator::dataStateChanged()
{
    const bool active = isActive();
    const bool editing = active && isEditing();
    if (active != m_wasActive)
        updateAllButtons();
    else if (editing != m_wasEditing)
        updateEditButtons();
}

void TDBNavigator::updateAllButtons()
{
    updateNavButtons();
    updateEditButtons();
}

void TDBNavigator::updateNavButtons()
{
    const bool active = isActive() && isEnabled();
    const TTable* table = m_link.DataSet();
    // An inactive link counts as being at both ends, which disables the four moves and keeps the
    // table pointer from being used.
    const bool bof = !active || table->Bof();
    const bool eof = !active || table->Eof();
    m_buttons[nbFirst]->setEnabled(!bof);
    m_buttons[nbPrior]->setEnabled(!bof);
    m_buttons[nbNext]->setEnabled(!eof);
    m_buttons[nbLast]->setEnabled(!eof);
    // Both ends at once means there is no record to delete.
    m_buttons[nbDelete]->setEnabled(active && canModify() && !(bof && eof));
}

void TDBNavigator::updateEditButtons()
{
    m_wasActive = isActive();
    m_wasEditing = m_wasActive && isEditing();
    const bool modifiable = m_wasActive && isEnabled() && canModify();
    m_buttons[nbInsert]->setEnabled(modifiable);
    m_buttons[nbEdit]->setEnabled(modifiable && !m_wasEditing);
    m_buttons[nbPost]->setEnabled(modifiable && m_wasEditing);
    m_buttons[nbCancel]->setEnabled(modifiable && m_wasEditing);
    m_buttons[nbRefresh]->setEnabled(modifiable);
}

QSize TDBNavigator::sizeHint() const
{
    // Three visible buttons, for example, ask for 69 by 18 pixels.
    const int visible =
        m_visibleButtons == bsAll ? ButtonCount : qPopulationCount(uint(m_visibleButtons));
    return QSize(kButtonWidth * visible, kButtonHeight);
}

void TDBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void TDBNavigator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The button states include the navigator's own isEnabled, so they are computed again when it
    // changes.
    if (event->type() == QEvent::EnabledChange)
        updateAllButtons();
}

// A press between or beside the buttons is the navigator's, not the window's to drag with.
void TDBNavigator::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

// The visible buttons share the width equally; what does not divide is split at both ends.
void TDBNavigator::layoutButtons()
{
    const int visible = qPopulationCount(uint(m_visibleButtons));
    // Four buttons in 95 pixels get 23 each; of the 3 left over, 1 goes before the first button
    // and 2 after the last. With no visible button the division is skipped.
    const int width = visible ? this->width() / visible : 0;
    int x = visible ? (this->width() - width * visible) / 2 : 0;
    for (TNavButton* button : m_buttons) {
        // The bit at position n of the set stands for the button whose kind is n.
        const bool shown = m_visibleButtons.testFlag(TButtonSetFlag(1 << button->kind()));
        button->setVisible(shown);
        if (!shown)
            continue;
        button->setGeometry(x, 0, width, height());
        x += width;
    }
}

void TDBNavigator::applyHints()
{
    for (TNavButton* button : m_buttons)
        button->setToolTip(m_showHint ? hint(button->kind()) : QString());
}

QString TDBNavigator::hint(TNavigateBtn button) const
{
    // A hint list may be shorter than the row or have empty entries; those buttons fall back to
    // the default text.
    if (button < m_hints.size() && !m_hints[button].isEmpty())
        return m_hints[button];
    return tr(kDefaultHints[button]);
}
