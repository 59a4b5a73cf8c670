#pragma once

#include <QPoint>

class QMouseEvent;
class QRect;

// The click rule shared by the gradient button and the engraved label: a click is a left-button
// release inside the control after a left-button press inside it. The second press of a double
// click arrives as a double-click event and never arms a click, so a double click clicks once.
// Depending on how the events are produced, that press may also arrive as a plain press just
// before the double-click event; the double-click event then disarms it again.
class ClickTracker {
public:
    // Each returns true when the control's look (pressed, pointer inside) changed.
    bool press(const QMouseEvent& event);
    bool doubleClick(const QMouseEvent& event);
    bool move(const QMouseEvent& event, const QRect& bounds);
    // True when this left-button release completes a click. The control stays down until
    // finish(), so that it is still drawn pressed while its click handler runs.
    bool releaseClicks(const QMouseEvent& event, const QRect& bounds);
    void finish();

    bool armed() const { return m_armed; }
    bool downInside() const { return m_armed && m_inside; }

private:
    bool m_armed = false;
    bool m_inside = false;
};
