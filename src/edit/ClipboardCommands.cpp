#include "edit/ClipboardCommands.h"

#include "edit/EditArea.h"
#include "edit/LineBreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace clipboard {

namespace {
// What the clipboard is given for the selection, made whole before the clipboard is touched, so
// that running out of memory leaves the clipboard as it was.
std::unique_ptr<QMimeData> selectionData(EditArea &edit)
{
    // Qt expects the platform's line breaks in text it is given; here that is LF.
    const QByteArray selected = QByteArray::fromStdString(edit.selectedBytes());
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromUtf8(linebreaks::crLfToLf(selected)));
    return data;
}

void putOnClipboard(std::unique_ptr<QMimeData> data)
{
    QClipboard *board = QGuiApplication::clipboard();
    board->clear();
    board->setMimeData(data.release());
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
    putOnClipboard(selectionData(edit));
    edit.setFocus();
}

void cut(EditArea &edit)
{
    std::unique_ptr<QMimeData> data = selectionData(edit);
    // Checked before the clipboard changes: a refused cut leaves both as they were.
    if (edit.admit({edit.replacingSelection({})})) {
        putOnClipboard(std::move(data));
        // Scintilla asserts on a null text pointer, even with length 0.
        edit.replaceSelection(std::string_view("", 0));
    }
    edit.setFocus();
}

void paste(EditArea &edit)
{
    // No text on the clipboard (nothing, or only a picture) reads as the empty text.
    const QByteArray text = linebreaks::toCrLf(QGuiApplication::clipboard()->text().toUtf8());
    const std::string_view pasted(text.constData(), size_t(text.size()));
    if (edit.admit({edit.replacingSelection(pasted)}))
        edit.replaceSelection(pasted);
    edit.setFocus();
}

}  // namespace clipboard
