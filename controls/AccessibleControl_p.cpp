/*
 * Describes the self-painted controls and the windows to Qt's accessibility. factory() asks
 * traitsOf() for an object's role and a set of closures, and wraps them in an AccessibleControl;
 * text(), state() and doAction() call those closures on request, so a changed caption or pressed
 * state shows the next time it is asked for. Where a closure is empty, the base class's answer
 * stands. The closures hold plain pointers to the control and must not outlive it.
 */
#include "AccessibleControl_p.h"

#include "TApplication.h"
#include "TBMShapedForm.h"
#include "TCoolButton.h"
#include "TDBNavigator.h"
#include "TDBText.h"
#include "TForm.h"
#include "TImage.h"
#include "TNavButton_p.h"
#include "TYuSoftLabel.h"
#include "TYusoftGradientButton.h"

#include <QTimer>

namespace {

AccessibleControl::Traits pushButton(std::function<QString()> name, std::function<void()> press,
                                     std::function<bool()> pressed = {})
{
    return {QAccessible::Button, std::move(name), std::move(press), std::move(pressed)};
}

AccessibleControl::Traits picture(std::function<QString()> name)
{
    return {QAccessible::Graphic, std::move(name), {}, {}};
}

// The traits of one of our controls; no role for anything else.
AccessibleControl::Traits traitsOf(QObject* object)
{
    if (auto* button = qobject_cast<TYusoftGradientButton*>(object)) {
        return pushButton(
            [button] { return button->Hint().isEmpty() ? button->Caption() : button->Hint(); },
            [button] { button->Click(); }, [button] { return button->isDown(); });
    }
    if (auto* label = qobject_cast<TYuSoftLabel*>(object))
        return pushButton([label] { return label->Caption(); }, [label] { label->Click(); });
    // There is no caption to fall back on: without an accessible name from the layout, text()
    // gives an empty string.
    if (auto* button = qobject_cast<TCoolButton*>(object))
        return pushButton([] { return QString(); }, [button] { button->Click(); });
    if (auto* button = qobject_cast<TNavButton*>(object)) {
        // The cast is unchecked, so a TNavButton must have a TDBNavigator as its parent. The kind
        // is read once, here, and fixes both the name and the press.
        auto* navigator = static_cast<TDBNavigator*>(button->parentWidget());
        const TDBNavigator::TNavigateBtn kind = button->kind();
        return pushButton([kind] { return TDBNavigator::ButtonName(kind); },
                          [navigator, kind] { navigator->BtnClick(kind); },
                          [button] { return button->isDown() && button->isPointerOver(); });
    }
    if (auto* text = qobject_cast<TDBText*>(object))
        return {QAccessible::StaticText, [text] { return text->text(); }, {}, {}};
    if (qobject_cast<TDBNavigator*>(object))
        return {QAccessible::ToolBar, [] { return QStringLiteral("Kayıt gezgini"); }, {}, {}};
    if (auto* skin = qobject_cast<TBMShapedForm*>(object))
        return picture([skin] { return skin->window()->windowTitle(); });
    if (qobject_cast<TImage*>(object))
        return picture([] { return QString(); });
    if (auto* form = qobject_cast<TForm*>(object)) {
        // The role is settled when the interface is made; windowType() is not looked at again.
        const bool dialog = form->windowType() == Qt::Dialog;
        return {dialog ? QAccessible::Dialog : QAccessible::Window,
                [form] { return form->windowTitle(); },
                {},
                {}};
    }
    return {QAccessible::NoRole, {}, {}, {}};
}

} // namespace

AccessibleControl::AccessibleControl(QWidget* control, Traits traits)
    : QAccessibleWidget(control, traits.role), m_traits(std::move(traits))
{
}

QString AccessibleControl::text(QAccessible::Text t) const
{
    // Only the name is answered here, and only when the layout gave none; descriptions and other
    // texts come from QAccessibleWidget.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && m_traits.name)
        return m_traits.name();
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleControl::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (m_traits.pressed && m_traits.pressed())
        state.pressed = true;
    return state;
}

QStringList AccessibleControl::actionNames() const
{
    // For a control that can be pressed, the press action replaces the base class's action names
    // instead of joining them.
    if (!m_traits.press)
        return QAccessibleWidget::actionNames();
    return {pressAction()};
}

bool AccessibleControl::canBePressed() const
{
    const QWidget* control = widget();
    return control->isVisible() && control->isEnabled() && !TApplication::IsBlockedByModal(control);
}

void AccessibleControl::doAction(const QString& action)
{
    if (action != pressAction() || !m_traits.press) {
        QAccessibleWidget::doAction(action);
        return;
    }
    if (!canBePressed())
        return;
    // The zero timer runs the press from the event loop, once this call has returned. With
    // widget() as its context, it is dropped if the control is destroyed first; press is captured
    // by copy, so it does not depend on this interface still existing.
    QTimer::singleShot(0, widget(),
                       [press = m_traits.press] { TApplication::CatchEventException(press); });
}

QAccessibleInterface* AccessibleControl::factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    Traits traits = traitsOf(object);
    if (traits.role == QAccessible::NoRole)
        return nullptr;
    return new AccessibleControl(widget, std::move(traits));
}
