#pragma once
// The edit area: QScintilla set up as a plain multi-line text field. The rest of the
// program uses these operations and never sends Scintilla messages itself.
// Offsets and lengths named "chars" count characters (code points); "bytes" are
// offsets into the UTF-8 buffer.
//
// Every change goes through two phases (see platform/Memory.h): it is checked and prepared
// first, where running out of memory or a line growing past the limit refuses it with nothing
// changed, and only then made. A refusal is reported through outOfMemory() or lineTooLong().
#include "platform/Memory.h"

#include <Qsci/qsciscintilla.h>

class QsciCommand;
class QMenu;
class ILoader;

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

class EditArea : public QsciScintilla {
    Q_OBJECT
public:
    explicit EditArea(QWidget *parent = nullptr);

    // The whole document as UTF-8, NUL bytes included; valid until the next change.
    std::string_view bytes() const;
    int64_t byteLength() const;
    int64_t characterCount() const;

    // The selection as a text field offers it.
    int64_t selectionStart() const;
    int64_t selectionLength() const;
    void setSelectionStart(int64_t chars);
    void setSelectionLength(int64_t chars);
    std::string selectedBytes() const;
    // Replaces the selection; the caller has admitted the change (see admit()).
    void replaceSelection(std::string_view utf8);

    // A programmatic load: no undo step, a fresh undo history. The new document is filled apart
    // from the shown one and replaces it only once complete: when memory runs out, std::bad_alloc
    // reaches the caller with the old document shown exactly as it was.
    void setWholeText(std::string_view utf8);
    // The same in steps, for a text that comes in pieces: reserve() room for it, append() each
    // piece, and commit() to show it. Until commit() the shown document is not touched; a loader
    // that goes without commit() leaves nothing behind.
    class Loader {
    public:
        explicit Loader(EditArea &edit);
        ~Loader();
        Loader(const Loader &) = delete;
        Loader &operator=(const Loader &) = delete;
        void reserve(std::size_t bytes);
        void append(std::string_view utf8);
        void commit();

    private:
        void make(int64_t capacity);

        EditArea &m_edit;
        ILoader *m_loader = nullptr;
        int64_t m_capacity = 0;
        // The document's line index grows by steps while it is filled.
        std::optional<memory::Growing> m_growing;
    };
    // Empties the document as one undoable edit; false (nothing changed) when it was refused.
    bool clearUndoable();

    // The line (from 1) that holds the byte at pos, as the edit area shows lines.
    int64_t lineOfByte(int64_t pos) const;

    // Entries of the window's own, added after the edit area's at the end of the context menu
    // each time it opens.
    void setMenuAddition(std::function<void(QMenu &)> add);

    int64_t charsToBytes(int64_t chars) const;
    int64_t bytesToChars(int64_t bytes) const;

    // A change of bytes [begin, end) of the present text into text.
    struct Edit {
        int64_t begin;
        int64_t end;
        std::string_view text;
    };
    // The selection replaced by text.
    Edit replacingSelection(std::string_view text) const;
    // Whether the edits (in order, not overlapping) may be made: no line may grow past the
    // limit that Open enforces, and there must be memory to make them whole. On a refusal the
    // matching signal has been emitted and nothing has changed.
    bool admit(std::initializer_list<Edit> edits);
    // The same check for a change the caller computes itself, in bytes: memory only.
    bool admitBytes(std::size_t changedBytes, std::size_t addedLines = 0);
    // Holds address space back for a change of the whole text, after which Scintilla allocates a
    // buffer of newBytes at once: false when it cannot be had. Nothing is reported.
    bool holdReserveFor(std::size_t newBytes);
    // All of the text was deleted, which frees Scintilla's buffer: a new one is allocated for a text
    // of `bytes`, with the room a load leaves. The reserve (holdReserveFor) must be held.
    void bufferMadeAnew(std::size_t bytes);
    // The first line that the edits would make longer than maxChars, as its number (from 1) in
    // the changed text; none when every line stays within it.
    std::optional<int64_t> lineTooLongAfter(std::initializer_list<Edit> edits, std::size_t maxChars) const;

    // Undo and redo, including the steps that a run recorded for itself.
    void undo() override;
    void redo() override;
    // The edit area's own clipboard commands (keys and menu), checked like every change.
    void cut() override;
    void paste() override;

    // With a screen reader, every text notification goes to the editing component.
    void setScreenReaderMode(bool on);

    // Files dragged from a file manager: whether mime data is that, and their paths.
    static bool isFileDrop(const QMimeData *mime);
    static QStringList droppedFiles(const QMimeData *mime);

    // The text the clipboard (or, for the middle button, the selection) would paste, in the
    // document's form.
    QByteArray clipboardText(bool selection = false) const;

signals:
    // Files were dropped on the edit area; text drops are inserted as text instead.
    void filesDropped(const QStringList &paths);
    // A change was refused before anything changed.
    void outOfMemory();
    void lineTooLong(qint64 line);
    // Undo or redo has just been carried out (a run's own steps are made after this).
    void undoneOrRedone();
    // setWholeText put a new document in place, with an undo history of its own.
    void documentReplaced();

protected:
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void useLargeDocument();
    void adoptDocument(void *doc);
    void keepPlainTextKeys();
    void styleInputMethodSegments();
    void markConversionSegments();
    void ensureCharacterIndex() const;
    void updatedContent(int updated);
    // Runs f; running out of memory there is reported instead of ending the program.
    template <class F>
    void guarded(F &&f);
    void reportOutOfMemory();
    // What a key would change, when it changes text.
    const QsciCommand *commandOf(const QKeyEvent *e) const;
    std::optional<Edit> keyEdit(const QKeyEvent *e, std::string &text) const;
    QByteArray textOf(const QMimeData *mime) const;
    std::optional<Edit> deletionAtCaret(int command) const;
    // Grows the buffer, in one allocation made ahead, so that `bytes` more fit in it.
    void makeRoom(std::size_t bytes);

    bool m_textless = true;
    long m_lines = 1;
    // What the buffer of the shown document can hold, as far as we made it grow; Scintilla's
    // own growth, which it cannot survive running out of memory in, is never needed below it.
    int64_t m_capacity = 0;
    // Where the input method's text being composed stands in the document, and its length.
    int64_t m_preeditBegin = 0;
    int64_t m_preeditBytes = 0;
    bool m_reporting = false;
    std::function<void(QMenu &)> m_menuAddition;
};
