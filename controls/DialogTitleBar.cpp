#include "DialogTitleBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr int kButtonSize = 18;
constexpr int kButtonMargin = 6;
constexpr int kTitlePixelSize = 13;
// The widest a dialog's size limits allow (QWIDGETSIZE_MAX).
constexpr int kUnlimited = (1 << 24) - 1;

} // namespace

void DialogTitleBar::installOnWayland(QWidget* dialog)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        install(dialog);
}

DialogTitleBar* DialogTitleBar::install(QWidget* dialog)
{
    // The kind of window stays; its frame's hints go, since Qt puts the frame back for a window
    // that asks for a close button by name.
    dialog->setWindowFlags((dialog->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    auto* bar = new DialogTitleBar(dialog);
    bar->makeRoomAboveContents();
    bar->widenForTitle();
    bar->setGeometry(0, 0, dialog->width(), Height);
    bar->raise();
    dialog->installEventFilter(bar);
    return bar;
}

DialogTitleBar::DialogTitleBar(QWidget* dialog) : QWidget(dialog), m_dialog(dialog)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A dialog laid out by a layout gets the room as a margin of its contents; one whose children
// sit where they were put (the about box) has them moved down, and grows by the bar.
void DialogTitleBar::makeRoomAboveContents()
{
    if (m_dialog->layout()) {
        QMargins margins = m_dialog->contentsMargins();
        margins.setTop(margins.top() + Height);
        m_dialog->setContentsMargins(margins);
        return;
    }
    for (QWidget* child : m_dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != this)
            child->move(child->x(), child->y() + Height);
    }
    const QSize minimum = m_dialog->minimumSize();
    const QSize maximum = m_dialog->maximumSize();
    if (minimum.height() > 0)
        m_dialog->setMinimumHeight(minimum.height() + Height);
    if (maximum.height() < kUnlimited)
        m_dialog->setMaximumHeight(maximum.height() + Height);
    m_dialog->resize(m_dialog->width(), m_dialog->height() + Height);
}

void DialogTitleBar::widenForTitle()
{
    const int needed = neededWidth();
    if (m_dialog->minimumWidth() < needed)
        m_dialog->setMinimumWidth(qMin(needed, m_dialog->maximumWidth()));
    if (m_dialog->width() < needed)
        m_dialog->resize(qMin(needed, m_dialog->maximumWidth()), m_dialog->height());
}

QFont DialogTitleBar::titleFont() const
{
    QFont font = m_dialog->font();
    font.setPixelSize(kTitlePixelSize);
    font.setBold(true);
    return font;
}

// The title is centred on the bar, so it keeps the close button's room on both sides.
int DialogTitleBar::neededWidth() const
{
    const int title = QFontMetrics(titleFont()).horizontalAdvance(m_dialog->windowTitle());
    return title + 2 * (kButtonSize + 2 * kButtonMargin);
}

QRect DialogTitleBar::closeButtonRect() const
{
    return QRect(width() - kButtonMargin - kButtonSize, (Height - kButtonSize) / 2, kButtonSize,
                 kButtonSize);
}

QRect DialogTitleBar::titleRect() const
{
    const int side = kButtonSize + 2 * kButtonMargin;
    return QRect(side, 0, qMax(0, width() - 2 * side), Height);
}

bool DialogTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(0, 0, m_dialog->width(), Height);
            break;
        case QEvent::WindowTitleChange:
            widenForTitle();
            update();
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DialogTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const bool active = m_dialog->isActiveWindow();
    painter.fillRect(rect(), colours.color(QPalette::Window).darker(active ? 112 : 104));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawLine(0, Height - 1, width() - 1, Height - 1);

    const QColor text =
        colours.color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText);
    painter.setPen(text);
    painter.setFont(titleFont());
    painter.drawText(titleRect(), Qt::AlignCenter | Qt::TextSingleLine, m_dialog->windowTitle());

    const QRect button = closeButtonRect();
    if (m_closeHovered) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.color(QPalette::Window).darker(m_closePressed ? 140 : 125));
        painter.drawEllipse(button);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPen cross(text, 1.6);
    cross.setCapStyle(Qt::RoundCap);
    painter.setPen(cross);
    const QRectF arms = QRectF(button).adjusted(5.5, 5.5, -5.5, -5.5);
    painter.drawLine(arms.topLeft(), arms.bottomRight());
    painter.drawLine(arms.bottomLeft(), arms.topRight());
}

void DialogTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (closeButtonRect().contains(event->position().toPoint())) {
        m_closePressed = true;
        update();
    } else if (QWindow* window = m_dialog->windowHandle()) {
        window->startSystemMove();
    }
}

void DialogTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    setCloseHovered(closeButtonRect().contains(event->position().toPoint()));
}

// A click closes the dialog as the window system's close button would: a dialog's close is its
// cancel.
void DialogTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_closePressed)
        return;
    m_closePressed = false;
    update();
    if (closeButtonRect().contains(event->position().toPoint()))
        m_dialog->close();
}

void DialogTitleBar::leaveEvent(QEvent*)
{
    setCloseHovered(false);
}

void DialogTitleBar::setCloseHovered(bool hovered)
{
    if (hovered == m_closeHovered)
        return;
    m_closeHovered = hovered;
    update();
}
