#pragma once
#include <QLineEdit>

// A single-line field that reports every key before it handles the key itself,
// so that a handler sees the key without consuming it.
class KeyField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};
