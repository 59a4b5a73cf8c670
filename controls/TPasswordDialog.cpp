#include "TPasswordDialog.h"

#include "DialogTitleBar.h"
#include "TSession.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPasswordDialog::TPasswordDialog(TSession& session, QWidget* parent)
    : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("Enter password"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* group = new QGroupBox(QStringLiteral("Password"), this);
    m_edit = new QLineEdit(group);
    m_edit->setEchoMode(QLineEdit::Password);
    // Each typed character shows as "*", whatever the style would draw instead.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_edit->setAccessibleName(QStringLiteral("Password"));
    m_edit->setMinimumWidth(220);

    m_add = new QPushButton(QStringLiteral("&Add"), group);
    m_remove = new QPushButton(QStringLiteral("&Remove"), group);
    m_removeAll = new QPushButton(QStringLiteral("Re&move all"), group);
    auto* changes = new QHBoxLayout;
    for (QPushButton* button : {m_add, m_remove, m_removeAll}) {
        // Only "&OK" answers the Enter key.
        button->setAutoDefault(false);
        changes->addWidget(button);
    }
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_edit);
    groupLayout->addLayout(changes);

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    auto* answers = new QHBoxLayout;
    answers->addStretch();
    answers->addWidget(m_ok);
    answers->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(answers);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_edit, &QLineEdit::textChanged, this, &TPasswordDialog::updateButtons);
    connect(m_add, &QPushButton::clicked, this, &TPasswordDialog::addTyped);
    connect(m_remove, &QPushButton::clicked, this, &TPasswordDialog::removeTyped);
    connect(m_removeAll, &QPushButton::clicked, this, &TPasswordDialog::removeAll);
    connect(m_ok, &QPushButton::clicked, this, &TPasswordDialog::acceptTyped);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
    m_edit->setFocus();
    DialogTitleBar::installOnWayland(this);
}

// The edit's text is wiped before the dialog goes, so no copy of a password outlives it there.
TPasswordDialog::~TPasswordDialog()
{
    clearTyped();
}

bool TPasswordDialog::Execute(TSession& session)
{
    TPasswordDialog dialog(session);
    dialog.centreOnScreen();
    return dialog.exec() == QDialog::Accepted;
}

void TPasswordDialog::centreOnScreen()
{
    // The dialog has not been shown yet, so it must take its final size here or the centre would
    // be worked out from another one.
    adjustSize();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

void TPasswordDialog::addTyped()
{
    m_session.AddPassword(m_edit->text().toStdString());
    // Must come before clearTyped: clearing emits textChanged at once, and updateButtons would
    // disable OK if the flag were still false.
    m_added = true;
    clearTyped();
}

void TPasswordDialog::removeTyped()
{
    m_session.RemovePassword(m_edit->text().toStdString());
    clearTyped();
}

void TPasswordDialog::removeAll()
{
    m_session.RemoveAllPasswords();
}

void TPasswordDialog::acceptTyped()
{
    // With an empty edit, OK only closes, so no empty password is added after an earlier Add.
    if (!m_edit->text().isEmpty())
        addTyped();
    accept();
}

void TPasswordDialog::clearTyped()
{
    m_edit->clear();
    // Clicking a button can take the focus; giving it back lets the next password be typed
    // straight away.
    m_edit->setFocus();
}

void TPasswordDialog::updateButtons()
{
    bool typed = !m_edit->text().isEmpty();
    m_add->setEnabled(typed);
    m_remove->setEnabled(typed);
    m_ok->setEnabled(typed || m_added);
}
