// The main window's outer bounds. Qt places a window by its frame but sizes it by its
// client area, and the frame is known only once the window manager has framed it.

#include "window/Unit1.h"

#include <QShowEvent>

void TMainForm::setBounds(int left, int top, int width, int height)
{
    m_bounds = QRect(left, top, width, height);
    const QRect client = geometry();
    const QRect outer = frameGeometry();
    const int frameWidth = isVisible() ? outer.width() - client.width() : 0;
    const int frameHeight = isVisible() ? outer.height() - client.height() : 0;
    move(left, top);
    resize(width - frameWidth, height - frameHeight);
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
}
