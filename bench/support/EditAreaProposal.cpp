/*
 * Swaps the edit area's accessible interface, narrows its modification mask and loads documents
 * with modification notifications off. openWithQuietLoad reads and decodes a file, passes the text
 * to quietSetWholeText and updates the window's document state only on success. quietSetWholeText
 * restores whatever mask it found, so it works before or after applyProposedEditAreaChange.
 */
#include "EditAreaProposal.h"

#include "BenchWindow.h"

#include "document/FileReader.h"
#include "document/TextCodec.h"
#include "edit/EditArea.h"
#include "platform/BusyPointer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>

namespace bench {

namespace {

// Qt asks its factories class by class from the most derived up, so EditArea is matched before its
// QScintilla base; null passes the object on to the other factories.
QAccessibleInterface *plainEditAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("EditArea") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
    return nullptr;
}

}  // namespace

unsigned long textlessModificationMask()
{
    using B = QsciScintillaBase;
    // Scintilla passes a notification on when any of its bits is in the mask, so the flags that
    // come with text changes (performed by user, undo, redo, step markers) stay out too.
    return B::SC_MOD_CONTAINER | B::SC_MOD_CHANGEMARKER | B::SC_MOD_CHANGEFOLD | B::SC_MOD_CHANGESTYLE
           | B::SC_MOD_CHANGEINDICATOR | B::SC_MOD_CHANGELINESTATE | B::SC_MOD_CHANGEMARGIN | B::SC_MOD_CHANGEANNOTATION
           | B::SC_MOD_LEXERSTATE | B::SC_MOD_CHANGETABSTOPS;
}

void applyProposedEditAreaChange(EditArea &edit)
{
    // Qt's factory list is shared by the whole process, so a second edit area must not add the
    // factory again.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(plainEditAccessible);
        installed = true;
    }
    // Qt caches one interface per object. The cached one has to go, after the factory is
    // installed, or the query below would return it again.
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(&edit))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    (void)QAccessible::queryAccessibleInterface(&edit);
    edit.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, textlessModificationMask());
}

void quietSetWholeText(EditArea &edit, std::string_view utf8)
{
    const long mask = edit.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    edit.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    edit.setWholeText(utf8);
    edit.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, (unsigned long)mask);
    // QScintilla emits these two signals from the notification that was just masked, so listeners
    // hear of the new text only through these lines.
    emit edit.textChanged();
    emit edit.linesChanged();
}

bool openWithQuietLoad(BenchWindow &bw, const QString &path)
{
    EditArea &edit = bw.edit();
    DocumentState &doc = bw.w().document;
    bool ok = false;
    {
        platform::BusyPointer busy;
        edit.hide();
        document::ReadResult read = document::readWholeFile(path, document::largestReadableFile());
        if (read.ok) {
            document::DecodeResult decoded = document::decodeFile(read.bytes);
            // Swapping releases the file's bytes before the text is loaded; clear() would keep the
            // capacity.
            std::string().swap(read.bytes);
            if (decoded.ok) {
                quietSetWholeText(edit, decoded.text);
                // Moved only after the edit area has been given the text, since the move empties
                // decoded.text.
                doc.txtRam = std::move(decoded.text);
                doc.format = std::move(decoded.format);
                ok = true;
            }
        }
        edit.show();
    }
    // After a failed read or decode the old name, text and format stay as they were.
    if (ok) {
        doc.LoadFileName = path;
        bw.w().cmd_Save->setEnabled(true);
        edit.setFocus();
    }
    settle();
    return ok;
}

}  // namespace bench
