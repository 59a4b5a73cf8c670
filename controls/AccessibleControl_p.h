#pragma once

// What a screen reader learns of the controls that we paint ourselves, through Qt's
// accessibility: each one's role, its Turkish name, its state and what pressing it does. The
// windows are windows (the about box a dialog) named by their captions, the skins and the about
// box's picture are pictures, the data texts are labels whose text is the field's value, and the
// clicking controls are push buttons:
//
//   gradient button    named by its hint, else its caption; drawn pressed: pressed
//   engraved label     named by its accessible name (the window's layout gives one), else its
//                      caption
//   picture button     named by its accessible name
//   navigator button   named by what it does ("Sonraki kayda git" ...); disabled as drawn
//
// A control's accessible name and description, where the layout sets them, come first. The edits
// are Qt's own line edits, named by the labels whose buddies they are.
//
// Pressing through accessibility clicks as the mouse would, after the screen reader's call has
// returned (a click may open a modal window, whose loop would keep the call from returning), and
// never on a control that is hidden, disabled or kept from input by a modal window.
#include <QAccessibleWidget>

#include <functional>

class AccessibleControl : public QAccessibleWidget {
public:
    struct Traits {
        QAccessible::Role role;
        std::function<QString()> name; // when the layout sets no accessible name
        std::function<void()> press;   // none: the control cannot be pressed
        std::function<bool()> pressed; // none: never drawn pressed
    };

    AccessibleControl(QWidget* control, Traits traits);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    // The factory that Qt's accessibility asks for every object: answers for our controls and
    // windows, and leaves Qt's own widgets to Qt.
    static QAccessibleInterface* factory(const QString& className, QObject* object);

private:
    bool canBePressed() const;

    Traits m_traits;
};
