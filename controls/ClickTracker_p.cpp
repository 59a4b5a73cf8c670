/*
 * Follows a left-button press to its release: press() arms, move() tracks whether the pointer is
 * inside, releaseClicks() judges, finish() resets.
 */
#include "ClickTracker_p.h"

#include <QMouseEvent>
#include <QRect>

bool ClickTracker::press(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    m_armed = true;
    m_inside = true;
    return true;
}

bool ClickTracker::doubleClick(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton || !m_armed)
        return false;
    // Once disarmed, the release that follows this event is no click.
    m_armed = false;
    return true;
}

bool ClickTracker::move(const QMouseEvent& event, const QRect& bounds)
{
    if (!m_armed)
        return false;
    const bool inside = bounds.contains(event.position().toPoint());
    if (inside == m_inside)
        return false;
    m_inside = inside;
    return true;
}

// Leaves an armed tracker armed whatever it returns, so finish() must follow a release outside the
// bounds too.
bool ClickTracker::releaseClicks(const QMouseEvent& event, const QRect& bounds)
{
    if (event.button() != Qt::LeftButton || !m_armed)
        return false;
    m_inside = bounds.contains(event.position().toPoint());
    return m_inside;
}

void ClickTracker::finish()
{
    m_armed = false;
    m_inside = false;
}
