#pragma once
// The edit area: QScintilla set up as a plain multi-line text field. The rest of the
// program uses these operations and never sends Scintilla messages itself.
// Offsets and lengths named "chars" count characters (code points); "bytes" are
// offsets into the UTF-8 buffer.
#include <Qsci/qsciscintilla.h>

#include <QString>
#include <QStringList>
#include <cstdint>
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
    void replaceSelection(std::string_view utf8);

    // A programmatic load: no undo step, a fresh undo history. Throws std::bad_alloc,
    // with the old text still in place, when the room for the new one cannot be had.
    void setWholeText(std::string_view utf8);
    // Empties the document as one undoable edit.
    void clearUndoable();

    int64_t charsToBytes(int64_t chars) const;

    // With a screen reader, every text notification goes to the editing component.
    void setScreenReaderMode(bool on);

    // Files dragged from a file manager: whether mime data is that, and their paths.
    static bool isFileDrop(const QMimeData *mime);
    static QStringList droppedFiles(const QMimeData *mime);

    int64_t bytesToChars(int64_t bytes) const;

signals:
    // Files were dropped on the edit area; text drops are inserted as text instead.
    void filesDropped(const QStringList &paths);

protected:
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    void useLargeDocument();
    void adoptDocument(void *doc);
    void keepPlainTextKeys();
    void styleInputMethodSegments();
    void markConversionSegments();
    void ensureCharacterIndex() const;
    void updatedContent(int updated);
    bool m_textless = true;
    long m_lines = 1;
};
