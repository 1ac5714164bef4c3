// The main window's outer bounds (frame included). Qt places a window by its frame but
// sizes it by its client area, and under a window manager the frame is known only once
// the shown window has been framed. The bounds asked for are kept until then and applied
// again as soon as the frame is known, so that the window the user sees, and the bounds
// written at close, are exactly the ones read at start-up.

#include "window/Unit1.h"

#include "settings/WindowBounds.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

namespace {
// A window is never made larger than all the screens together, as the window system
// itself would not let the user make it.
QSize screensSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}

QMargins marginsBetween(const QRect &outer, const QRect &inner)
{
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}
} // namespace

QRect TMainForm::boundsFor(int left, int top, int width, int height)
{
    return vorlin::usableBounds({left, top, width, height}, screensSize());
}

void TMainForm::setBounds(int left, int top, int width, int height)
{
    m_bounds = boundsFor(left, top, width, height);
    m_boundsPending = true;
    applyBounds();
}

void TMainForm::applyBounds()
{
    const QMargins frame = marginsBetween(frameGeometry(), geometry());
    m_boundsFrame = frame;
    move(m_bounds.topLeft());
    resize(std::max(0, m_bounds.width() - frame.left() - frame.right()),
           std::max(0, m_bounds.height() - frame.top() - frame.bottom()));
    if (isVisible() && !frame.isNull())
        m_boundsPending = false;
}

void TMainForm::followFrame()
{
    if (!m_boundsPending || !isVisible())
        return;
    if (marginsBetween(frameGeometry(), geometry()) != m_boundsFrame)
        applyBounds();
    else if (!m_boundsFrame.isNull())
        m_boundsPending = false;
}

int TMainForm::Left() const
{
    return isVisible() ? frameGeometry().x() : m_bounds.x();
}

int TMainForm::Top() const
{
    return isVisible() ? frameGeometry().y() : m_bounds.y();
}

int TMainForm::Width() const
{
    return isVisible() ? frameGeometry().width() : m_bounds.width();
}

int TMainForm::Height() const
{
    return isVisible() ? frameGeometry().height() : m_bounds.height();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    followFrame();
    offerLeftCopiesOnce();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    followFrame();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    followFrame();
}
