#include "edit/ClipboardCommands.h"

#include "edit/EditArea.h"
#include "edit/LineBreaks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace clipboard {

namespace {
void putSelection(EditArea &edit)
{
    QClipboard *board = QGuiApplication::clipboard();
    board->clear();
    // Qt expects the platform's line breaks in text it is given; here that is LF.
    const QByteArray selected = QByteArray::fromStdString(edit.selectedBytes());
    board->setText(QString::fromUtf8(linebreaks::crLfToLf(selected)));
}
}  // namespace

void selectAll(EditArea &edit)
{
    edit.setFocus();
    edit.setSelectionStart(0);
    edit.setSelectionLength(edit.characterCount());
}

void copy(EditArea &edit)
{
    putSelection(edit);
    edit.setFocus();
}

void cut(EditArea &edit)
{
    putSelection(edit);
    // Scintilla asserts on a null text pointer, even with length 0.
    edit.replaceSelection(std::string_view("", 0));
    edit.setFocus();
}

void paste(EditArea &edit)
{
    // No text on the clipboard (nothing, or only a picture) reads as the empty text.
    const QByteArray text = linebreaks::toCrLf(QGuiApplication::clipboard()->text().toUtf8());
    edit.replaceSelection(std::string_view(text.constData(), size_t(text.size())));
    edit.setFocus();
}

}  // namespace clipboard
