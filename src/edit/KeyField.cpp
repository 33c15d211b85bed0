/*
 * Directly connected slots run while the field still holds its old text.
 */
#include "edit/KeyField.h"

#include <QKeyEvent>

void KeyField::keyPressEvent(QKeyEvent *e)
{
    emit keyDown(e->key(), e->modifiers());
    QLineEdit::keyPressEvent(e);
}
