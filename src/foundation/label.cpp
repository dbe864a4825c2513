/*
 * Passes each mouse release to QLabel first, then emits clicked().
 */
#include "label.h"

Label::Label(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    emit clicked();
}
