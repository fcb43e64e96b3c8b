/*
 * Forwards painting and mouse presses to the two callbacks its owner sets. Without OnPaint nothing
 * is drawn, and a press is accepted even without OnMouseDown, so it never travels on to the parent
 * widget.
 */
#include "app/paint_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace pictavo {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (!OnPaint) return;
    QPainter painter(this);
    OnPaint(painter);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) {
        const QPoint at = event->position().toPoint();
        OnMouseDown(event->button(), event->modifiers(), at.x(), at.y());
    }
    event->accept();
}

}  // namespace pictavo
