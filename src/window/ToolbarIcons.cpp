/*
 * Paints toolbar pictures in code, each on a transparent 16 by 16 pixmap wrapped in an icon. The
 * glyph selects a drawing function; Open and Close start from the same folder and add an arrow.
 * Each function sets its own pen and brush, so none depends on the painter's earlier state.
 */
#include "window/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void drawFolder(QPainter &p)
{
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    // Half coordinates keep the 1-wide outline sharp under antialiasing: the left edge at 1.5
    // fills column 1, the right one at 13.5 column 13.
    p.drawRect(QRectF(1.5, 4.5, 12, 9));
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
}

void drawOpen(QPainter &p)
{
    drawFolder(p);
    // the curved arrow out of the folder
    p.setPen(QPen(QColor(20, 90, 20), 1.5));
    // drawPath fills even an open path, so the folder's brush would otherwise colour the arc's
    // inside.
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(8, 6);
    arc.quadTo(10, 1, 14.5, 2.5);
    p.drawPath(arc);
    p.drawLine(QPointF(14.5, 2.5), QPointF(12, 1));
    p.drawLine(QPointF(14.5, 2.5), QPointF(13, 5));
}

void drawSave(QPainter &p)
{
    p.setPen(QPen(QColor(30, 30, 80), 1));
    p.setBrush(QColor(60, 80, 170));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

void drawPrint(QPainter &p)
{
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    p.setBrush(Qt::white);
    // Drawn last, to cover the body's lower edge at 12.5.
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
}

void drawClose(QPainter &p)
{
    drawFolder(p);
    // the arrow pointing back into the folder
    p.setPen(QPen(QColor(160, 20, 20), 1.5));
    p.drawLine(QPointF(15, 9), QPointF(8, 9));
    p.drawLine(QPointF(8, 9), QPointF(10.5, 6.5));
    p.drawLine(QPointF(8, 9), QPointF(10.5, 11.5));
}

} // namespace

QIcon toolbarIcon(ToolbarGlyph glyph)
{
    QPixmap pixmap(16, 16);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends painting before the icon takes the pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        switch (glyph) {
        case ToolbarGlyph::Open:
            drawOpen(painter);
            break;
        case ToolbarGlyph::Save:
            drawSave(painter);
            break;
        case ToolbarGlyph::Print:
            drawPrint(painter);
            break;
        case ToolbarGlyph::Close:
            drawClose(painter);
            break;
        }
    }
    return QIcon(pixmap);
}
