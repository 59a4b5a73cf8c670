#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TSession;

// The platform's own dialog for a table that wants a password: the typed password can be added
// to the passwords the session holds for the whole run, or taken off them again, before "&OK"
// adds it and closes. It shows "*" for each character typed and never keeps what was typed
// beyond the session's list.
class TPasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit TPasswordDialog(TSession& session, QWidget* parent = nullptr);
    ~TPasswordDialog() override;

    // Shows the dialog modal, centred on the screen. True after "&OK", false after "Cancel".
    static bool Execute(TSession& session);

    QLineEdit* PasswordEdit() const { return m_edit; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    QPushButton* RemoveAllButton() const { return m_removeAll; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void addTyped();
    void removeTyped();
    void removeAll();
    void acceptTyped();
    void clearTyped();
    void updateButtons();
    void centreOnScreen();

    TSession& m_session;
    bool m_added = false;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_removeAll = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
