#include "edit/EditArea.h"

#include "document/LineLength.h"
#include "edit/EditAreaAccessible.h"
#include "edit/LineBreaks.h"
#include "platform/Memory.h"
#include "texts.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

// What SCI_CREATELOADER hands out, as Scintilla documents it (the package installs no header for
// it, so it is declared here under Scintilla's own name): a document that is filled while no view
// follows it, so that nothing but the document itself works on each insertion.
class ILoader {
public:
    virtual int Release() = 0;
    // 0, or one of the SC_STATUS_ codes.
    virtual int AddData(const char *data, std::ptrdiff_t length) = 0;
    // The document itself, with the loader's reference; the loader is used no more.
    virtual void *ConvertToDocument() = 0;
};

namespace {
// Scintilla asserts on a null text pointer even for length 0.
const char *textOrEmpty(std::string_view utf8)
{
    return utf8.data() ? utf8.data() : "";
}

constexpr unsigned long kDocumentOptions = QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE
                                           | QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE;
// Room left in the buffer after a load or a growth: an insertion as long as the free room would
// make Scintilla grow the buffer itself.
constexpr int64_t kSlack = 65536;

// What Scintilla may allocate while it makes a change, besides copies of the changed text: its
// line index and the index of characters (a few words per line, and their growth), the layout
// of a long line, the undo history's own arrays.
std::size_t reserveFor(long lines, std::size_t changedBytes)
{
    return (std::size_t(64) << 20) + 32 * std::size_t(lines) + 2 * changedBytes;
}

std::size_t lineBreaks(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++n;
    }
    return n;
}

bool isSpaceClass(char32_t c)
{
    // Scintilla's word classes, for the characters that end a word deletion at a line break.
    if (c < 0x80)
        return c != '\r' && c != '\n' && (c < 0x20 || c == ' ');
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned: return true;
    default: return false;
    }
}

bool isNewlineClass(char32_t c)
{
    return c == '\r' || c == '\n' || QChar::category(c) == QChar::Separator_Line
           || QChar::category(c) == QChar::Separator_Paragraph;
}
}  // namespace

EditArea::EditArea(QWidget *parent) : QsciScintilla(parent)
{
    // No style bytes and 64-bit positions, so a document of hundreds of megabytes fits.
    useLargeDocument();
    // The buffer is UTF-8; the rest of the program relies on it.
    setUtf8(true);
    // Enter inserts CR LF, the document's line break.
    setEolMode(EolWindows);
    // Pasted and dropped text takes the document's line breaks too.
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);
    // A plain text field: no margins, line numbers, folding, markers or code helpers.
    setMargins(0);
    setFolding(NoFoldStyle);
    setBraceMatching(NoBraceMatch);
    setAutoIndent(false);
    setAutoCompletionSource(AcsNone);
    setIndentationGuides(false);
    setCaretLineVisible(false);
    // No annotations either: shown, they make every change that adds lines, and every new
    // document, walk the lines for their heights.
    setAnnotationDisplay(AnnotationHidden);
    // Both scroll bars, no wrapping; the horizontal range follows the longest line seen.
    setWrapMode(WrapNone);
    SendScintilla(SCI_SETHSCROLLBAR, 1UL);
    SendScintilla(SCI_SETVSCROLLBAR, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // Keep the layouts of the shown lines, not only the caret's: by default every paint lays
    // out every other shown line again, which on long lines costs a wait on each keystroke.
    SendScintilla(SCI_SETLAYOUTCACHE, (unsigned long)SC_CACHE_PAGE);
    // Rectangular and multiple selections are code-editor features.
    SendScintilla(SCI_SETMULTIPLESELECTION, 0UL);
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0UL);
    keepPlainTextKeys();
    styleInputMethodSegments();
    // Before the name is set: setting it already asks for the accessible object.
    editaccess::install();
    setAccessibleName(texts::editAreaName());
    setScreenReaderMode(QAccessible::isActive());
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &EditArea::updatedContent);
    // QScintilla's own handler only reports the caret's column, which nothing here listens to,
    // and finds it by walking the caret's line from its start on every caret move.
    disconnect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(handleUpdateUI(int)));
}

namespace {
// Where QScintilla puts an input method's preedit text: one indicator per kind of segment,
// chosen from the segment's format (underline only, or a background).
constexpr int kImeInput = QsciScintillaBase::INDIC_IME;          // underlined: being typed
constexpr int kImeFocused = QsciScintillaBase::INDIC_IME + 1;    // with a background: being converted
constexpr int kImeConverted = QsciScintillaBase::INDIC_IME + 2;  // other underline kinds
constexpr int kImeOther = QsciScintillaBase::INDIC_IME_MAX;      // no format given
// Ours: the focused segment's text in the selection's text colour, over its box.
constexpr int kImeFocusedText = QsciScintillaBase::INDIC_CONTAINER;
}  // namespace

void EditArea::styleInputMethodSegments()
{
    // Scintilla leaves these indicators at a thin black underline, so a sentence being
    // converted looks the same whichever segment is focused. Give each kind its own look: the
    // focused segment as a selection is drawn, the other converted ones with a solid line, text
    // still being typed with a dashed one, as the search field draws it.
    const QPalette pal = QApplication::palette();
    const QColor text = pal.text().color();
    const auto style = [this](int indicator, int look, const QColor &colour) {
        SendScintilla(SCI_INDICSETSTYLE, (unsigned long)indicator, long(look));
        SendScintilla(SCI_INDICSETFORE, (unsigned long)indicator, colour);
    };
    style(kImeInput, INDIC_DASH, text);
    style(kImeOther, INDIC_DASH, text);
    style(kImeConverted, INDIC_COMPOSITIONTHIN, text);
    style(kImeFocused, INDIC_FULLBOX, pal.highlight().color());
    SendScintilla(SCI_INDICSETALPHA, (unsigned long)kImeFocused, long(SC_ALPHA_OPAQUE));
    SendScintilla(SCI_INDICSETOUTLINEALPHA, (unsigned long)kImeFocused, long(SC_ALPHA_OPAQUE));
    SendScintilla(SCI_INDICSETUNDER, (unsigned long)kImeFocused, 1L);
    style(kImeFocusedText, INDIC_TEXTFORE, pal.highlightedText().color());
}

void EditArea::markConversionSegments()
{
    // Input methods (fcitx5 with mozc, for one) underline the text being typed and the
    // converted segments alike and give only the focused segment a background, so QScintilla
    // files both under one indicator. Next to a focused segment an underlined one is a
    // converted segment.
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto runs = [this, length](int indicator) {
        std::vector<std::pair<long, long>> found;
        for (long pos = 0; pos < length;) {
            const long end = SendScintilla(SCI_INDICATOREND, (unsigned long)indicator, pos);
            if (SendScintilla(SCI_INDICATORVALUEAT, (unsigned long)indicator, pos))
                found.emplace_back(pos, end);
            if (end <= pos)
                break;
            pos = end;
        }
        return found;
    };
    const auto fill = [this](int indicator, std::pair<long, long> run, bool on) {
        SendScintilla(SCI_SETINDICATORCURRENT, (unsigned long)indicator);
        SendScintilla(on ? SCI_INDICATORFILLRANGE : SCI_INDICATORCLEARRANGE, (unsigned long)run.first,
                      run.second - run.first);
    };
    const auto focused = runs(kImeFocused);
    if (focused.empty())
        return;
    for (const auto &run : runs(kImeInput)) {
        fill(kImeInput, run, false);
        fill(kImeConverted, run, true);
    }
    for (const auto &run : focused)
        fill(kImeFocusedText, run, true);
}

void EditArea::setScreenReaderMode(bool on)
{
    // The editing component's handler of text notifications copies every change and
    // counts characters from the start of the document for a screen reader: in a large
    // document a keystroke costs hundreds of milliseconds. Without a screen reader only
    // the notifications that carry no text reach it, and the two signals it would have
    // emitted come from the update that follows every change of content.
    constexpr unsigned long textless = SC_MOD_CONTAINER | SC_MOD_CHANGEMARKER | SC_MOD_CHANGEFOLD | SC_MOD_CHANGESTYLE
                                       | SC_MOD_CHANGEINDICATOR | SC_MOD_CHANGELINESTATE | SC_MOD_CHANGEMARGIN
                                       | SC_MOD_CHANGEANNOTATION | SC_MOD_LEXERSTATE | SC_MOD_CHANGETABSTOPS;
    m_textless = !on;
    m_lines = SendScintilla(SCI_GETLINECOUNT);
    SendScintilla(SCI_SETMODEVENTMASK, on ? (unsigned long)SC_MODEVENTMASKALL : textless);
}

void EditArea::updatedContent(int updated)
{
    if (!m_textless || !(updated & SC_UPDATE_CONTENT))
        return;
    emit textChanged();
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    if (lines != m_lines) {
        m_lines = lines;
        emit linesChanged();
    }
}

void EditArea::useLargeDocument()
{
    const long doc = SendScintilla(SCI_CREATEDOCUMENT, 0UL, long(kDocumentOptions));
    adoptDocument(reinterpret_cast<void *>(doc));
}

void EditArea::keepPlainTextKeys()
{
    // The keys of an ordinary text field; every other binding of the code editor goes.
    static const QsciCommand::Command kept[] = {QsciCommand::LineDown,       QsciCommand::LineDownExtend,
                                                QsciCommand::LineUp,         QsciCommand::LineUpExtend,
                                                QsciCommand::CharLeft,       QsciCommand::CharLeftExtend,
                                                QsciCommand::CharRight,      QsciCommand::CharRightExtend,
                                                QsciCommand::WordLeft,       QsciCommand::WordLeftExtend,
                                                QsciCommand::WordRight,      QsciCommand::WordRightExtend,
                                                QsciCommand::LineEnd,        QsciCommand::LineEndExtend,
                                                QsciCommand::DocumentStart,  QsciCommand::DocumentStartExtend,
                                                QsciCommand::DocumentEnd,    QsciCommand::DocumentEndExtend,
                                                QsciCommand::PageUp,         QsciCommand::PageUpExtend,
                                                QsciCommand::PageDown,       QsciCommand::PageDownExtend,
                                                QsciCommand::Delete,         QsciCommand::DeleteBack,
                                                QsciCommand::DeleteWordLeft, QsciCommand::DeleteWordRight,
                                                QsciCommand::Undo,           QsciCommand::Redo,
                                                QsciCommand::SelectAll,      QsciCommand::SelectionCut,
                                                QsciCommand::SelectionCopy,  QsciCommand::Paste,
                                                QsciCommand::Newline,        QsciCommand::EditToggleOvertype,
                                                QsciCommand::Cancel};
    // Home goes to the start of the line, as in a text field, not to the first non-blank.
    const std::map<QsciCommand::Command, int> rebound = {
        {QsciCommand::Home, Qt::Key_Home},
        {QsciCommand::HomeExtend, (Qt::Key_Home | Qt::SHIFT).toCombined()},
        {QsciCommand::Redo, (Qt::Key_Y | Qt::CTRL).toCombined()},
    };
    // Clear first, then bind: clearing a command unbinds its key, which may by then be
    // another command's (Home was VCHome's).
    QsciCommandSet *commands = standardCommands();
    for (QsciCommand *cmd : commands->commands()) {
        if (std::find(std::begin(kept), std::end(kept), cmd->command()) == std::end(kept)) {
            cmd->setKey(0);
            cmd->setAlternateKey(0);
        }
    }
    for (QsciCommand *cmd : commands->commands()) {
        const auto it = rebound.find(cmd->command());
        if (it == rebound.end())
            continue;
        cmd->setKey(it->second);
        cmd->setAlternateKey(cmd->command() == QsciCommand::Redo ? (Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toCombined() : 0);
    }
}

std::string_view EditArea::bytes() const
{
    // Moving the gap to the end may grow the buffer by a byte.
    memory::Commit commit;
    const auto *p = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return {p, size_t(byteLength())};
}

int64_t EditArea::byteLength() const
{
    return SendScintilla(SCI_GETLENGTH);
}

void EditArea::ensureCharacterIndex() const
{
    // Character offsets of line starts, kept up to date by Scintilla, so that
    // converting between bytes and characters costs one line, not the whole text.
    if (SendScintilla(SCI_GETLINECHARACTERINDEX) & SC_LINECHARACTERINDEX_UTF32)
        return;
    // Scintilla builds the index in place: memory must not run out halfway.
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    if (!memory::haveRoomFor(16 * std::size_t(lines)) || !memory::holdReserve(reserveFor(lines, 0)))
        throw std::bad_alloc();
    memory::Commit commit;
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, (unsigned long)SC_LINECHARACTERINDEX_UTF32);
}

int64_t EditArea::bytesToChars(int64_t pos) const
{
    ensureCharacterIndex();
    pos = std::clamp<int64_t>(pos, 0, byteLength());
    const long line = SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)pos);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    return SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, long(SC_LINECHARACTERINDEX_UTF32))
           + SendScintilla(SCI_COUNTCHARACTERS, (unsigned long)lineStart, long(pos));
}

int64_t EditArea::lineOfByte(int64_t pos) const
{
    pos = std::clamp<int64_t>(pos, 0, byteLength());
    return SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)pos) + 1;
}

void EditArea::setMenuAddition(std::function<void(QMenu &)> add)
{
    m_menuAddition = std::move(add);
}

int64_t EditArea::charsToBytes(int64_t chars) const
{
    ensureCharacterIndex();
    chars = std::clamp<int64_t>(chars, 0, characterCount());
    const long line = SendScintilla(SCI_LINEFROMINDEXPOSITION, (unsigned long)chars, long(SC_LINECHARACTERINDEX_UTF32));
    const long lineChars = SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line,
                                         long(SC_LINECHARACTERINDEX_UTF32));
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    if (chars == lineChars)
        return lineStart;
    return SendScintilla(SCI_POSITIONRELATIVE, (unsigned long)lineStart, long(chars - lineChars));
}

int64_t EditArea::characterCount() const
{
    return bytesToChars(byteLength());
}

int64_t EditArea::selectionStart() const
{
    return bytesToChars(SendScintilla(SCI_GETSELECTIONSTART));
}

int64_t EditArea::selectionLength() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    return end > start ? SendScintilla(SCI_COUNTCHARACTERS, (unsigned long)start, end) : 0;
}

void EditArea::setSelectionStart(int64_t chars)
{
    const long pos = charsToBytes(chars);
    memory::Commit commit;
    SendScintilla(SCI_SETSEL, (unsigned long)pos, pos);
}

void EditArea::setSelectionLength(int64_t chars)
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = charsToBytes(bytesToChars(start) + std::max<int64_t>(chars, 0));
    memory::Commit commit;
    SendScintilla(SCI_SETSEL, (unsigned long)start, end);
}

std::string EditArea::selectedBytes() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    const long p = SendScintilla(SCI_GETRANGEPOINTER, (unsigned long)start, end - start);
    return std::string(reinterpret_cast<const char *>(p), size_t(end - start));
}

void EditArea::replaceSelection(std::string_view utf8)
{
    // Through the target, which takes a length: the text may hold NUL bytes.
    memory::Commit commit;
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_TARGETFROMSELECTION);
    SendScintilla(SCI_REPLACETARGET, uintptr_t(utf8.size()), textOrEmpty(utf8));
    const long end = SendScintilla(SCI_GETTARGETEND);
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_GOTOPOS, (unsigned long)end);
}

void EditArea::setWholeText(std::string_view utf8)
{
    Loader loader(*this);
    loader.reserve(utf8.size());
    loader.append(utf8);
    loader.commit();
}

// The new document is filled apart from the shown one, and followed by no view. Scintilla cannot
// survive running out of memory halfway through filling a document, but a document that is only
// thrown away afterwards does not need to; the shown one is not touched until the new one is
// complete.
EditArea::Loader::Loader(EditArea &edit) : m_edit(edit)
{
    m_growing.emplace();
}

EditArea::Loader::~Loader()
{
    m_growing.reset();
    if (m_loader)
        m_loader->Release();
}

void EditArea::Loader::make(int64_t capacity)
{
    // A view of its own only to make the document: making a loader resets the state of lines of
    // the view that makes it, and the code page and the line ends belong to the document.
    QsciScintillaBase view;
    view.SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    m_loader = reinterpret_cast<ILoader *>(
        view.SendScintilla(SCI_CREATELOADER, 0UL, long(kDocumentOptions)));
    if (!m_loader)
        throw std::bad_alloc();
    view.SendScintilla(SCI_SETDOCPOINTER, 0UL, m_loader->ConvertToDocument());
    view.SendScintilla(SCI_SETCODEPAGE, (unsigned long)SC_CP_UTF8);
    view.SendScintilla(SCI_SETEOLMODE, (unsigned long)SC_EOL_CRLF);
    if (capacity > 0) {
        // Room for the text and a little more, so the buffer is allocated once.
        memory::Provided block{size_t(capacity)};
        view.SendScintilla(SCI_ALLOCATE, (unsigned long)capacity);
    }
    m_capacity = capacity;
}

void EditArea::Loader::reserve(std::size_t bytes)
{
    if (m_loader)
        std::exchange(m_loader, nullptr)->Release();
    make(int64_t(bytes) + kSlack);
}

void EditArea::Loader::append(std::string_view utf8)
{
    if (!m_loader)
        make(0);
    if (m_loader->AddData(textOrEmpty(utf8), std::ptrdiff_t(utf8.size())) != 0)
        throw std::bad_alloc();
}

void EditArea::Loader::commit()
{
    if (!m_loader)
        make(0);
    // What the growth kept goes before the old document does.
    m_growing.reset();
    // Complete: from here on nothing allocates more than a few bytes.
    m_edit.adoptDocument(std::exchange(m_loader, nullptr)->ConvertToDocument());
    m_edit.SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    m_edit.m_capacity = std::max<int64_t>(m_capacity, m_edit.byteLength());
    m_edit.m_preeditBytes = 0;
    emit m_edit.documentReplaced();
}

void EditArea::adoptDocument(void *doc)
{
    SendScintilla(SCI_SETDOCPOINTER, 0UL, doc);
    // The view holds its own reference now.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, doc);
    // The code page and the line ends belong to the document, not to the view.
    setUtf8(true);
    setEolMode(EolWindows);
    m_lines = SendScintilla(SCI_GETLINECOUNT);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
}

bool EditArea::clearUndoable()
{
    // Scintilla keeps a copy of the whole text for the undo.
    if (!admitBytes(size_t(byteLength())))
        return false;
    memory::Commit commit;
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_ENDUNDOACTION);
    return true;
}

void EditArea::makeRoom(std::size_t bytes)
{
    const int64_t length = byteLength();
    if (length + int64_t(bytes) + 4096 <= m_capacity)
        return;
    // Grown as Scintilla would grow it (by a sixth), but in one allocation made here, before
    // anything changes: its own growth cannot be undone when memory runs out.
    const int64_t capacity = std::max(length + int64_t(bytes) + kSlack, length + length / 6);
    memory::Provided block{size_t(capacity)};
    SendScintilla(SCI_ALLOCATE, (unsigned long)capacity);
    m_capacity = capacity;
}

EditArea::Edit EditArea::replacingSelection(std::string_view text) const
{
    return Edit{int64_t(SendScintilla(SCI_GETSELECTIONSTART)), int64_t(SendScintilla(SCI_GETSELECTIONEND)), text};
}

bool EditArea::admitBytes(std::size_t changedBytes, std::size_t addedLines)
{
    try {
        const long lines = SendScintilla(SCI_GETLINECOUNT) + long(addedLines);
        // Refused at once when what the change copies cannot be had; the reserve then covers
        // the rest of what it may need.
        if (!memory::haveRoomFor(changedBytes + 16 * addedLines)
            || !memory::holdReserve(reserveFor(lines, changedBytes)))
            throw std::bad_alloc();
        makeRoom(changedBytes);
        return true;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory();
        return false;
    }
}

bool EditArea::holdReserveFor(std::size_t newBytes)
{
    return memory::holdReserve(reserveFor(SendScintilla(SCI_GETLINECOUNT), 0) + newBytes + std::size_t(kSlack));
}

void EditArea::bufferMadeAnew(std::size_t bytes)
{
    memory::Commit commit;
    m_capacity = int64_t(bytes) + kSlack;
    memory::Provided block{size_t(m_capacity)};
    SendScintilla(SCI_ALLOCATE, (unsigned long)m_capacity);
}

bool EditArea::admit(std::initializer_list<Edit> edits)
{
    std::size_t changed = 0;
    std::size_t added = 0;
    for (const Edit &e : edits) {
        changed += e.text.size() + size_t(e.end - e.begin);
        added += lineBreaks(e.text);
    }
    try {
        if (const auto line = lineTooLongAfter(edits, document::MaxLineChars)) {
            emit lineTooLong(*line);
            return false;
        }
    } catch (const std::bad_alloc &) {
        reportOutOfMemory();
        return false;
    }
    return admitBytes(changed, added);
}

std::optional<int64_t> EditArea::lineTooLongAfter(std::initializer_list<Edit> edits, std::size_t maxChars) const
{
    auto lineOf = [this](int64_t pos) { return int64_t(SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)pos)); };
    auto lineStart = [this](int64_t line) { return int64_t(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line)); };
    auto lineEnd = [this](int64_t line) { return int64_t(SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)line)); };
    auto range = [this](int64_t begin, int64_t end) {
        const long p = SendScintilla(SCI_GETRANGEPOINTER, (unsigned long)begin, long(end - begin));
        return std::string_view(reinterpret_cast<const char *>(p), size_t(end - begin));
    };
    // Edits whose lines touch form one stretch of changed text, from the start of the first
    // line they touch to the end of the last. Lines outside every stretch stay as they are.
    int64_t shift = 0;  // lines added so far by the stretches before
    for (auto it = edits.begin(); it != edits.end();) {
        const int64_t firstLine = lineOf(it->begin);
        int64_t lastLine = lineOf(it->end);
        auto next = it + 1;
        while (next != edits.end() && lineOf(next->begin) <= lastLine) {
            lastLine = lineOf(next->end);
            ++next;
        }
        const int64_t from = lineStart(firstLine);
        const int64_t to = lineEnd(lastLine);
        // Bytes of the stretch once changed; a character takes at least one.
        int64_t size = (to - from);
        std::size_t breaks = 0;
        for (auto e = it; e != next; ++e) {
            size += int64_t(e->text.size()) - (e->end - e->begin);
            breaks += lineBreaks(e->text);
        }
        if (size > int64_t(maxChars)) {
            std::string changed;
            int64_t at = from;
            for (auto e = it; e != next; ++e) {
                changed.append(range(at, e->begin));
                changed.append(e->text);
                at = e->end;
            }
            changed.append(range(at, to));
            if (const auto found = document::firstLineLongerThan(changed, maxChars))
                return firstLine + shift + int64_t(found->line);
        }
        shift += int64_t(breaks) - (lastLine - firstLine);
        it = next;
    }
    return std::nullopt;
}

std::optional<EditArea::Edit> EditArea::deletionAtCaret(int command) const
{
    const int64_t caret = SendScintilla(SCI_GETCURRENTPOS);
    const int64_t line = SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)caret);
    const int64_t start = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    const int64_t end = SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)line);
    const int64_t length = byteLength();
    // Only a deletion that takes a line break joins lines; within a line nothing grows.
    auto character = [this](int64_t pos, int64_t &next) {
        next = SendScintilla(SCI_POSITIONAFTER, (unsigned long)pos);
        const long p = SendScintilla(SCI_GETRANGEPOINTER, (unsigned long)pos, long(next - pos));
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(p), next - pos);
        return s.isEmpty() ? char32_t(0) : char32_t(s.toUcs4().value(0));
    };
    switch (command) {
    case QsciCommand::Delete:
        if (caret == end && end < length)
            return Edit{caret, int64_t(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)(line + 1))), {}};
        return std::nullopt;
    case QsciCommand::DeleteBack:
        if (caret == start && line > 0)
            return Edit{int64_t(SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)(line - 1))), caret, {}};
        return std::nullopt;
    case QsciCommand::DeleteWordRight: {
        // Scintilla deletes a run of characters of one class, then the blanks after it.
        int64_t pos = caret, next = caret;
        if (caret >= length || !isNewlineClass(character(caret, next)))
            return std::nullopt;
        while (pos < length && isNewlineClass(character(pos, next)))
            pos = next;
        while (pos < length && isSpaceClass(character(pos, next)))
            pos = next;
        return Edit{caret, pos, {}};
    }
    case QsciCommand::DeleteWordLeft: {
        // The blanks before the caret, then a run of characters of one class.
        int64_t pos = caret, next = 0;
        auto before = [&](int64_t p) {
            const int64_t prev = SendScintilla(SCI_POSITIONBEFORE, (unsigned long)p);
            return std::pair{character(prev, next), prev};
        };
        while (pos > 0 && isSpaceClass(before(pos).first))
            pos = before(pos).second;
        if (pos == 0 || !isNewlineClass(before(pos).first))
            return std::nullopt;
        while (pos > 0 && isNewlineClass(before(pos).first))
            pos = before(pos).second;
        return Edit{pos, caret, {}};
    }
    }
    return std::nullopt;
}

const QsciCommand *EditArea::commandOf(const QKeyEvent *e) const
{
    // Bindings are Qt keys with Qt modifiers, as QScintilla looks them up.
    const int key = e->key()
                    | int(e->modifiers()
                          & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    return const_cast<EditArea *>(this)->standardCommands()->boundTo(key);
}

std::optional<EditArea::Edit> EditArea::keyEdit(const QKeyEvent *e, std::string &text) const
{
    const int64_t selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const int64_t selEnd = SendScintilla(SCI_GETSELECTIONEND);
    if (const QsciCommand *cmd = commandOf(e)) {
        switch (cmd->command()) {
        case QsciCommand::Delete:
        case QsciCommand::DeleteBack:
            if (selEnd > selStart)
                return Edit{selStart, selEnd, {}};
            return deletionAtCaret(cmd->command());
        case QsciCommand::DeleteWordLeft:
        case QsciCommand::DeleteWordRight: return deletionAtCaret(cmd->command());
        case QsciCommand::SelectionCut: return Edit{selStart, selEnd, {}};
        case QsciCommand::Paste: {
            const QByteArray pasted = clipboardText();
            text.assign(pasted.constData(), size_t(pasted.size()));
            return Edit{selStart, selEnd, text};
        }
        case QsciCommand::Newline: text = "\r\n"; return Edit{selStart, selEnd, text};
        default: return std::nullopt;
        }
    }
    const QString typed = e->text();
    if (typed.isEmpty() || !typed[0].isPrint())
        return std::nullopt;
    text = typed.toStdString();
    if (selEnd == selStart && SendScintilla(SCI_GETOVERTYPE)) {
        // Overtype replaces the next character, but never a line end.
        const int64_t lineEnd = SendScintilla(
            SCI_GETLINEENDPOSITION, (unsigned long)SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)selStart));
        if (selStart < lineEnd)
            return Edit{selStart, int64_t(SendScintilla(SCI_POSITIONAFTER, (unsigned long)selStart)), text};
    }
    return Edit{selStart, selEnd, text};
}

template <class F>
void EditArea::guarded(F &&f)
{
    try {
        f();
    } catch (const std::bad_alloc &) {
        reportOutOfMemory();
    }
}

void EditArea::reportOutOfMemory()
{
    // One message for one refusal, even when the box itself makes the edit area paint again.
    if (m_reporting)
        return;
    m_reporting = true;
    emit outOfMemory();
    m_reporting = false;
}

void EditArea::keyPressEvent(QKeyEvent *e)
{
    guarded([&] {
        std::string text;
        const std::optional<Edit> edit = keyEdit(e, text);
        const QsciCommand *cmd = commandOf(e);
        const bool undoRedo = cmd && (cmd->command() == QsciCommand::Undo || cmd->command() == QsciCommand::Redo);
        if (edit ? !admit({*edit}) : undoRedo && !admitBytes(0)) {
            e->accept();
            return;
        }
        {
            memory::Commit commit;
            QsciScintilla::keyPressEvent(e);
        }
        if (undoRedo)
            emit undoneOrRedone();
    });
}

void EditArea::inputMethodEvent(QInputMethodEvent *e)
{
    guarded([&] {
        const int64_t selStart = SendScintilla(SCI_GETSELECTIONSTART);
        const int64_t selEnd = SendScintilla(SCI_GETSELECTIONEND);
        if (!e->commitString().isEmpty()) {
            // The text being composed goes, and the committed text takes its place.
            const std::string committed = e->commitString().toStdString();
            const Edit edit = m_preeditBytes > 0 ? Edit{m_preeditBegin, m_preeditBegin + m_preeditBytes, committed}
                                                 : Edit{selStart, selEnd, committed};
            if (!admit({edit})) {
                // The composition ends without its text: what was being composed goes too.
                QInputMethodEvent cancel;
                {
                    memory::Commit commit;
                    QsciScintilla::inputMethodEvent(&cancel);
                }
                m_preeditBytes = 0;
                QGuiApplication::inputMethod()->reset();
                e->accept();
                return;
            }
        } else if (!admitBytes(size_t(e->preeditString().size()) * 3)) {
            e->accept();
            return;
        }
        if (m_preeditBytes == 0)
            m_preeditBegin = selStart;
        {
            memory::Commit commit;
            QsciScintilla::inputMethodEvent(e);
            markConversionSegments();
        }
        m_preeditBytes = e->commitString().isEmpty() ? int64_t(e->preeditString().toUtf8().size()) : 0;
    });
}

QByteArray EditArea::clipboardText(bool selection) const
{
    return textOf(QApplication::clipboard()->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard));
}

QByteArray EditArea::textOf(const QMimeData *mime) const
{
    if (!mime || !mime->hasText())
        return {};
    bool rectangular = false;
    return fromMimeData(mime, rectangular);
}

void EditArea::mousePressEvent(QMouseEvent *e)
{
    guarded([&] {
        if (e->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
            // The selection of another program goes in where the button was pressed.
            const QByteArray pasted = clipboardText(true);
            const int64_t at = SendScintilla(SCI_POSITIONFROMPOINT, (unsigned long)e->position().x(),
                                             long(e->position().y()));
            if (!admit({Edit{at, at, std::string_view(pasted.constData(), size_t(pasted.size()))}})) {
                e->accept();
                return;
            }
        }
        memory::Commit commit;
        QsciScintilla::mousePressEvent(e);
    });
}

void EditArea::mouseReleaseEvent(QMouseEvent *e)
{
    guarded([&] {
        memory::Commit commit;
        QsciScintilla::mouseReleaseEvent(e);
    });
}

void EditArea::mouseMoveEvent(QMouseEvent *e)
{
    guarded([&] {
        memory::Commit commit;
        QsciScintilla::mouseMoveEvent(e);
    });
}

void EditArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    guarded([&] {
        memory::Commit commit;
        QsciScintilla::mouseDoubleClickEvent(e);
    });
}

void EditArea::paintEvent(QPaintEvent *e)
{
    try {
        memory::Commit commit;
        QsciScintilla::paintEvent(e);
    } catch (const std::bad_alloc &) {
        // Not from inside a paint: the message box would paint the edit area again.
        QMetaObject::invokeMethod(this, &EditArea::reportOutOfMemory, Qt::QueuedConnection);
    }
}

void EditArea::undo()
{
    guarded([&] {
        if (!admitBytes(0))
            return;
        {
            memory::Commit commit;
            SendScintilla(SCI_UNDO);
        }
        emit undoneOrRedone();
    });
}

void EditArea::redo()
{
    guarded([&] {
        if (!admitBytes(0))
            return;
        {
            memory::Commit commit;
            SendScintilla(SCI_REDO);
        }
        emit undoneOrRedone();
    });
}

void EditArea::cut()
{
    guarded([&] {
        const Edit edit = replacingSelection({});
        // The clipboard takes a copy of the selection too.
        if (!admit({edit}) || !admitBytes(3 * size_t(edit.end - edit.begin)))
            return;
        memory::Commit commit;
        QsciScintilla::cut();
    });
}

void EditArea::paste()
{
    guarded([&] {
        const QByteArray pasted = clipboardText();
        if (!admit({replacingSelection(std::string_view(pasted.constData(), size_t(pasted.size())))}))
            return;
        memory::Commit commit;
        QsciScintilla::paste();
    });
}

QMimeData *EditArea::toMimeData(const QByteArray &text, bool rectangular) const
{
    // Other programs here expect LF; the clipboard's platform side converts where it must.
    return QsciScintilla::toMimeData(linebreaks::crLfToLf(text), rectangular);
}

QByteArray EditArea::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    return linebreaks::toCrLf(QsciScintilla::fromMimeData(source, rectangular));
}

void EditArea::contextMenuEvent(QContextMenuEvent *e)
{
    guarded([&] {
        const bool selected = SendScintilla(SCI_GETSELECTIONEND) > SendScintilla(SCI_GETSELECTIONSTART);
        QMenu menu(this);
        menu.addAction(texts::menuUndo(), this, &EditArea::undo)->setEnabled(isUndoAvailable());
        menu.addAction(texts::menuRedo(), this, &EditArea::redo)->setEnabled(isRedoAvailable());
        menu.addSeparator();
        menu.addAction(texts::menuCut(), this, &EditArea::cut)->setEnabled(selected);
        menu.addAction(texts::menuCopy(), this, [this] { guarded([this] { copy(); }); })->setEnabled(selected);
        menu.addAction(texts::menuPaste(), this, &EditArea::paste)->setEnabled(SendScintilla(SCI_CANPASTE) != 0);
        menu.addAction(texts::menuDelete(), this,
                       [this] {
                           guarded([this] {
                               if (!admit({replacingSelection({})}))
                                   return;
                               memory::Commit commit;
                               removeSelectedText();
                           });
                       })
            ->setEnabled(selected);
        menu.addSeparator();
        menu.addAction(texts::menuSelectAll(), this, [this] { guarded([this] { selectAll(true); }); });
        if (m_menuAddition)
            m_menuAddition(menu);
        menu.exec(e->globalPos());
    });
}

bool EditArea::focusNextPrevChild(bool next)
{
    // Tab moves the focus along the window's tab order, as in a text field of a form.
    return QWidget::focusNextPrevChild(next);
}

bool EditArea::isFileDrop(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl &u) { return u.isLocalFile(); });
}

QStringList EditArea::droppedFiles(const QMimeData *mime)
{
    QStringList paths;
    for (const QUrl &u : mime->urls())
        paths << u.toLocalFile();
    return paths;
}

// A file manager's drag also carries the path as text; it must open, not be typed in.
void EditArea::dragEnterEvent(QDragEnterEvent *e)
{
    if (isFileDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        guarded([&] { QsciScintilla::dragEnterEvent(e); });
}

void EditArea::dragMoveEvent(QDragMoveEvent *e)
{
    if (isFileDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        guarded([&] {
            memory::Commit commit;
            QsciScintilla::dragMoveEvent(e);
        });
}

void EditArea::dropEvent(QDropEvent *e)
{
    if (isFileDrop(e->mimeData())) {
        e->acceptProposedAction();
        emit filesDropped(droppedFiles(e->mimeData()));
        return;
    }
    guarded([&] {
        if (e->mimeData() && e->mimeData()->hasText() && !e->mimeData()->hasUrls()) {
            const QByteArray dropped = textOf(e->mimeData());
            const std::string_view text(dropped.constData(), size_t(dropped.size()));
            const int64_t at = SendScintilla(SCI_POSITIONFROMPOINT, (unsigned long)e->position().x(),
                                             long(e->position().y()));
            const int64_t selStart = SendScintilla(SCI_GETSELECTIONSTART);
            const int64_t selEnd = SendScintilla(SCI_GETSELECTIONEND);
            // Text dragged from here moves: it leaves its place and goes in at the drop.
            const bool moving = (e->source() == this || e->source() == viewport())
                                && !(e->modifiers() & Qt::ControlModifier);
            bool admitted = true;
            if (!moving)
                admitted = admit({Edit{at, at, text}});
            else if (at < selStart)
                admitted = admit({Edit{at, at, text}, Edit{selStart, selEnd, {}}});
            else if (at > selEnd)
                admitted = admit({Edit{selStart, selEnd, {}}, Edit{at, at, text}});
            if (!admitted) {
                e->ignore();
                return;
            }
        }
        memory::Commit commit;
        QsciScintilla::dropEvent(e);
    });
}
