// The formats the user chooses: Open as, Save As with an encoding and line ends, reopening in an
// encoding from the context menu, and what a failed save says. Files are made and checked with ICU
// (glibc's iconv where ICU lacks the encoding), not with the program's own codecs.
#include "TestMain.h"
#include "WindowHarness.h"
#include "document/FormatChoices.h"
#include "texts.h"

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <iconv.h>
#include <optional>

using document::Encoding;
using document::LineEnd;
using platform::AskedDialog;

Q_DECLARE_METATYPE(document::Encoding)
Q_DECLARE_METATYPE(document::LineEnd)

namespace {

// How a test makes and checks files in each encoding: the oracle's name for it, and bytes that are
// not a valid file in it.
struct Oracle {
    Encoding encoding;
    const char *converter;
    QByteArray invalid;
};
const Oracle kOracles[] = {
    {Encoding::Utf8, "UTF-8", QByteArray("ok\xff")},
    {Encoding::Utf16LE, "UTF-16LE", QByteArray("a\0b", 3)},
    {Encoding::Utf16BE, "UTF-16BE", QByteArray("\0a\0", 3)},
    {Encoding::Cp932, "windows-31j", QByteArray("\x81\x20")},
    {Encoding::EucJp, "EUC-JP", QByteArray("\xa4\x20")},
    {Encoding::Iso2022Jp, "ISO-2022-JP", QByteArray("\x82\xa0")},
    // Neither is in ICU: glibc's iconv writes them.
    {Encoding::ShiftJis2004, "SHIFT_JISX0213", QByteArray("\x81\x20")},
    {Encoding::EucJis2004, "EUC-JISX0213", QByteArray("\xa4\x20")},
    {Encoding::Iso2022Jp2004, "ISO-2022-JP-3", QByteArray("\x82\xa0")},
};

const Oracle *oracleOf(Encoding e)
{
    for (const Oracle &o : kOracles)
        if (o.encoding == e)
            return &o;
    return nullptr;
}

QByteArray byteOrderMark(Encoding e)
{
    switch (e) {
    case Encoding::Utf8: return "\xef\xbb\xbf";
    case Encoding::Utf16LE: return "\xff\xfe";
    case Encoding::Utf16BE: return "\xfe\xff";
    default: return {};
    }
}

// The bytes of a UTF-8 text in the encoding, by ICU or else iconv; null when neither can write it.
QByteArray oracleEncode(Encoding e, const QByteArray &utf8)
{
    const Oracle *o = oracleOf(e);
    if (!o)
        return {};
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(o->converter, &err);
    if (U_SUCCESS(err)) {
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        std::u16string units(std::size_t(utf8.size()) + 1, u'\0');
        int32_t length = 0;
        u_strFromUTF8(units.data(), int32_t(units.size()), &length, utf8.constData(), int32_t(utf8.size()), &err);
        QByteArray out(8 * utf8.size() + 16, '\0');
        const int32_t n = ucnv_fromUChars(cnv, out.data(), int32_t(out.size()), units.data(), length, &err);
        ucnv_close(cnv);
        return U_SUCCESS(err) ? out.left(n) : QByteArray();
    }
    iconv_t cd = iconv_open(o->converter, "UTF-8");
    if (cd == iconv_t(-1))
        return {};
    QByteArray in = utf8, out(8 * utf8.size() + 16, '\0');
    char *src = in.data(), *dst = out.data();
    size_t srcLeft = size_t(in.size()), dstLeft = size_t(out.size());
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)
                    && iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    return ok ? out.left(out.size() - qsizetype(dstLeft)) : QByteArray();
}

QByteArray withLineEnds(QByteArray crLfText, LineEnd l)
{
    return crLfText.replace("\r\n", l == LineEnd::Lf ? "\n" : l == LineEnd::Cr ? "\r" : "\r\n");
}

// A text every encoding of the lists can hold: kanji, kana, full-width forms, an ideographic
// space, ASCII and an empty line.
const QByteArray kSample = "日本語の文章\r\nabc 全角　２行目\r\n\r\n終わり\r\n";

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}
std::string str(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// The window's context menu as the user sees it, looked at while it is open; act then runs in it
// (choosing an entry) before it closes.
struct MenuSeen {
    QStringList texts;
    // The heading over the reopen entry.
    QString format;
    bool reopenEnabled = false;
    QStringList reopenItems;
    QString checked;
};
MenuSeen contextMenu(EditArea &edit, const std::function<void(QMenu &, QMenu &)> &act = {})
{
    MenuSeen seen;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QMenu *reopen = nullptr;
        for (QAction *a : menu->actions()) {
            seen.texts << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("-") : a->text());
            if (a->isSeparator() && !a->text().isEmpty())
                seen.format = a->text();
            if (a->menu() && a->text() == texts::menuReopen()) {
                reopen = a->menu();
                seen.reopenEnabled = a->isEnabled();
            }
        }
        if (reopen) {
            for (QAction *a : reopen->actions()) {
                seen.reopenItems << a->text();
                if (a->isChecked())
                    seen.checked = a->text();
            }
            if (act)
                act(*menu, *reopen);
        }
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit.viewport(), &event);
    return seen;
}

// Chooses an encoding from the reopen submenu as the keyboard does: the submenu's access key, the
// item by arrow keys, Return.
void chooseReopen(QMenu &menu, QMenu &reopen, const QString &item)
{
    QTest::keyClick(&menu, Qt::Key_E);
    if (!QTest::qWaitFor([&] { return reopen.isVisible(); }, 2000))
        return;
    for (qsizetype tries = reopen.actions().size(); tries > 0; --tries) {
        if (reopen.activeAction() && reopen.activeAction()->text() == item)
            break;
        QTest::keyClick(&reopen, Qt::Key_Down);
    }
    if (reopen.activeAction() && reopen.activeAction()->text() == item)
        QTest::keyClick(&reopen, Qt::Key_Return);
}

}  // namespace

class FormatsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::optional<WindowHarness> shared;
    int fileCount = 0;
    QString newPath(const char *stem)
    {
        return dir.filePath(QStringLiteral("%1-%2.txt").arg(QLatin1String(stem)).arg(++fileCount));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        for (Encoding e : document::readableEncodings())
            QVERIFY2(oracleOf(e), qPrintable(QStringLiteral("no oracle for ") + document::shownName(e)));
    }

    // Open's list, then Save As's two lists, start where they should and name what the issue names.
    void dialogRows()
    {
        WindowHarness h;
        h.dialogs.fileNames = {std::nullopt};
        h.w().cmd_Open_Click();
        const AskedDialog &open = h.dialogs.asked.back();
        QCOMPARE(open.rows.size(), size_t(1));
        QCOMPARE(open.rows[0].label, QStringLiteral("文字コード(&E):"));
        QCOMPARE(open.rows[0].accessibleName, QStringLiteral("文字コード"));
        QCOMPARE(open.rows[0].items,
                 (QStringList{"自動判別", "UTF-8", "UTF-16LE", "UTF-16BE", "Shift_JIS", "EUC-JP", "ISO-2022-JP",
                              "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004"}));
        QCOMPARE(open.rows[0].chosen, 0);

        // A document that never came from a file: the locale's encoding (UTF-8 here) and CR LF.
        h.dialogs.fileNames = {std::nullopt};
        h.w().cmd_SaveAs_Click();
        const AskedDialog &save = h.dialogs.asked.back();
        QCOMPARE(save.rows.size(), size_t(2));
        QCOMPARE(save.rows[0].label, QStringLiteral("文字コード(&E):"));
        QCOMPARE(save.rows[0].accessibleName, QStringLiteral("文字コード"));
        QCOMPARE(save.rows[0].items,
                 (QStringList{"UTF-8", "UTF-8 (BOM付き)", "UTF-16LE (BOM付き)", "UTF-16BE (BOM付き)", "Shift_JIS",
                              "EUC-JP", "ISO-2022-JP", "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004"}));
        QCOMPARE(save.rows[0].items[save.rows[0].chosen], document::shownName(document::localeEncoding()));
        QCOMPARE(save.rows[1].label, QStringLiteral("改行コード(&L):"));
        QCOMPARE(save.rows[1].accessibleName, QStringLiteral("改行コード"));
        QCOMPARE(save.rows[1].items, (QStringList{"CR LF", "LF", "CR"}));
        QCOMPARE(save.rows[1].chosen, 0);
    }

    // Every encoding of Open's list: a valid file opens in it with its line ends; an invalid one is
    // refused with the encoding named, and nothing changes.
    void openAs_data()
    {
        // clang-format off
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<LineEnd>("lineEnd");
        const LineEnd ends[] = {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr};
        int i = 0;
        for (Encoding e : document::readableEncodings())
            QTest::newRow(qPrintable(document::shownName(e))) << e << ends[i++ % 3];
        // clang-format on
    }
    void openAs()
    {
        QFETCH(Encoding, encoding);
        QFETCH(LineEnd, lineEnd);
        const QString name = document::shownName(encoding);
        WindowHarness h;
        const QString valid = newPath("valid"), invalid = newPath("invalid");
        const QByteArray bytes = oracleEncode(encoding, withLineEnds(kSample, lineEnd));
        QVERIFY(!bytes.isEmpty());
        writeBytes(valid, bytes);
        writeBytes(invalid, oracleOf(encoding)->invalid);

        h.dialogs.fileNames = {valid};
        h.dialogs.choices = {{name}};
        h.w().cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.text(), str(kSample));
        QCOMPARE(h.document().format.encoding, encoding);
        QCOMPARE(h.document().format.lineEnd, lineEnd);
        QVERIFY(!h.document().format.bom);
        QCOMPARE(h.document().LoadFileName, valid);

        h.edit().setSelectionStart(0);
        h.edit().replaceSelection("edited");
        h.dialogs.fileNames = {invalid};
        h.dialogs.choices = {{name}};
        h.w().cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(3));
        QCOMPARE(h.dialogs.asked[2].kind, AskedDialog::Message);
        QCOMPARE(h.dialogs.asked[2].text, QStringLiteral("「%1」として読み込めませんでした。").arg(name));
        QCOMPARE(h.dialogs.asked[2].icon, platform::Icon::Warning);
        QCOMPARE(h.text(), "edited" + str(kSample));
        QCOMPARE(h.document().txtRam, str(kSample));
        QCOMPARE(h.document().LoadFileName, valid);
        QCOMPARE(h.document().format.encoding, encoding);
        QVERIFY(h.edit().isVisible());
    }

    // What detection cannot know: the user says which encoding, and a byte order mark of that
    // encoding is kept (of another, it is text).
    void openAsOverridesDetection_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("bom");
        // あい in EUC-JP is also valid Shift_JIS (half-width katakana), which detection tries first.
        QTest::newRow("detected") << QByteArray("\xa4\xa2\xa4\xa4\n") << "自動判別" << QByteArray("､｢､､\r\n")
                                  << Encoding::Cp932 << false;
        QTest::newRow("EUC-JP") << QByteArray("\xa4\xa2\xa4\xa4\n") << "EUC-JP" << QByteArray("あい\r\n")
                                << Encoding::EucJp << false;
        QTest::newRow("UTF-8, its mark") << QByteArray("\xef\xbb\xbfx\n") << "UTF-8" << QByteArray("x\r\n")
                                         << Encoding::Utf8 << true;
        QTest::newRow("UTF-16LE, its mark") << QByteArray("\xff\xfex\0\n\0", 6) << "UTF-16LE" << QByteArray("x\r\n")
                                            << Encoding::Utf16LE << true;
        QTest::newRow("UTF-16BE, its mark") << QByteArray("\xfe\xff\0x\0\n", 6) << "UTF-16BE" << QByteArray("x\r\n")
                                            << Encoding::Utf16BE << true;
        QTest::newRow("UTF-16BE, the other's mark")
            << QByteArray("\xff\xfe\0x\0\n", 6) << "UTF-16BE" << QByteArray("\xef\xbf\xbex\r\n") << Encoding::Utf16BE
            << false;
        // clang-format on
    }
    void openAsOverridesDetection()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, text);
        QFETCH(Encoding, encoding);
        QFETCH(bool, bom);
        WindowHarness h;
        const QString path = newPath("chosen");
        writeBytes(path, file);
        h.dialogs.fileNames = {path};
        h.dialogs.choices = {{chosen}};
        h.w().cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.text(), str(text));
        QCOMPARE(h.document().format.encoding, encoding);
        QCOMPARE(h.document().format.bom, bom);
        // Unchanged, Save writes the file back as it was.
        h.w().cmd_Save_Click();
        QCOMPARE(readBytes(path), file);
        // The next Open starts at detection again.
        h.dialogs.fileNames = {std::nullopt};
        h.w().cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.back().rows[0].chosen, 0);
    }

    // Save As from every encoding of its list to every other, each line-end style: the file is
    // exactly what the oracle writes, the lists started at the document's format, the document
    // keeps the chosen format and Save writes it again.
    void saveAsConverts_data()
    {
        // clang-format off
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<LineEnd>("lineEnd");
        const auto encodings = document::writableEncodings();
        for (std::size_t from = 0; from < encodings.size(); ++from)
            for (std::size_t to = 0; to < encodings.size(); ++to)
                for (LineEnd l : document::lineEnds())
                    QTest::addRow("%s to %s, %s", qPrintable(document::shownName(encodings[from])),
                                  qPrintable(document::shownName(encodings[to])), qPrintable(document::shownName(l)))
                        << int(from) << int(to) << l;
        // clang-format on
    }
    void saveAsConverts()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(LineEnd, lineEnd);
        if (!shared)
            shared.emplace();
        WindowHarness &h = *shared;
        h.dialogs.asked.clear();
        const document::WritableEncoding source = document::writableEncodings()[std::size_t(from)];
        const document::WritableEncoding target = document::writableEncodings()[std::size_t(to)];
        // The file's own line ends differ from the chosen ones.
        const LineEnd sourceEnd = lineEnd == LineEnd::CrLf ? LineEnd::Lf
                                  : lineEnd == LineEnd::Lf ? LineEnd::Cr
                                                           : LineEnd::CrLf;
        const QByteArray sourceBytes = (source.bom ? byteOrderMark(source.encoding) : QByteArray())
                                       + oracleEncode(source.encoding, withLineEnds(kSample, sourceEnd));
        const QByteArray expected = (target.bom ? byteOrderMark(target.encoding) : QByteArray())
                                    + oracleEncode(target.encoding, withLineEnds(kSample, lineEnd));
        const QString in = newPath("from"), out = newPath("to");
        writeBytes(in, sourceBytes);
        h.dialogs.fileNames = {in, out};
        h.dialogs.choices = {{document::shownName(source.encoding)},
                             {document::shownName(target), document::shownName(lineEnd)}};
        h.w().cmd_Open_Click();
        QCOMPARE(h.text(), str(kSample));
        h.w().cmd_SaveAs_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        const AskedDialog &dialog = h.dialogs.asked[1];
        QCOMPARE(dialog.rows[0].chosen, from);
        QCOMPARE(dialog.rows[1].chosen, int(document::lineEndIndexOf(sourceEnd)));

        QCOMPARE(readBytes(out), expected);
        QCOMPARE(readBytes(in), sourceBytes);
        QCOMPARE(h.document().LoadFileName, out);
        QCOMPARE(h.document().format.encoding, target.encoding);
        QCOMPARE(h.document().format.bom, target.bom);
        QCOMPARE(h.document().format.lineEnd, lineEnd);
        QVERIFY(h.w().Form_QueryUnload());
        QFile::remove(out);
        h.w().cmd_Save_Click();
        QCOMPARE(readBytes(out), expected);
    }

    // A document read as UTF-16 without a mark: Save As offers its encoding with the mark.
    void saveAsStartsAtTheNearestItem()
    {
        WindowHarness h;
        const QString path = newPath("utf16");
        writeBytes(path, QByteArray("x\0\n\0", 4));
        h.dialogs.fileNames = {path, std::nullopt};
        h.dialogs.choices = {{QStringLiteral("UTF-16LE")}};
        h.w().cmd_Open_Click();
        h.w().cmd_SaveAs_Click();
        const platform::ChoiceRow &row = h.dialogs.asked.back().rows[0];
        QCOMPARE(row.items[row.chosen], QStringLiteral("UTF-16LE (BOM付き)"));
        QCOMPARE(h.dialogs.asked.back().rows[1].items[h.dialogs.asked.back().rows[1].chosen], QStringLiteral("LF"));
    }

    // Staying in CP932, the file's byte forms stay (∵ in NEC row 13, where ICU writes 81 E6); to
    // another encoding and back, they are forgotten.
    void cp932FormsStayWithTheEncoding()
    {
        WindowHarness h;
        const QString path = newPath("forms"), same = newPath("same"), utf8 = newPath("utf8"), back = newPath("back");
        writeBytes(path, "\x87\x9a\r\n");
        h.dialogs.fileNames = {path, same, utf8, back};
        h.dialogs.choices = {{}, {"Shift_JIS", "LF"}, {"UTF-8"}, {"Shift_JIS"}};
        h.w().cmd_Open_Click();
        h.w().cmd_SaveAs_Click();
        QCOMPARE(readBytes(same), QByteArray("\x87\x9a\n"));
        h.w().cmd_SaveAs_Click();
        QCOMPARE(readBytes(utf8), QByteArray("∵\n"));
        h.w().cmd_SaveAs_Click();
        QCOMPARE(readBytes(back), QByteArray("\x81\xe6\n"));
    }

    // A character the encoding lacks: the message says which, on which line, in which encoding; it
    // is selected; the old file, the current file and the format stay as they were.
    void failedSaveSaysWhy_data()
    {
        // clang-format off
        QTest::addColumn<QString>("chosen");  // empty: Save in the file's own encoding
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("named");
        // 鷗 is outside JIS X 0208; EUC-JP has it from JIS X 0212, but not 𠮷.
        QTest::newRow("Save As Shift_JIS") << "Shift_JIS" << "鷗" << "Shift_JIS";
        QTest::newRow("Save As EUC-JP") << "EUC-JP" << "𠮷" << "EUC-JP";
        QTest::newRow("Save As ISO-2022-JP") << "ISO-2022-JP" << "鷗" << "ISO-2022-JP";
        QTest::newRow("Save, Shift_JIS kept") << "" << "鷗" << "Shift_JIS";
        // clang-format on
    }
    void failedSaveSaysWhy()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, character);
        QFETCH(QString, named);
        WindowHarness h;
        const QByteArray old = "\x82\xa0\r\n";  // あ in Shift_JIS
        const QString path = h.openedFile(str(old)), target = newPath("target");
        writeBytes(target, "old target");
        // Ten more lines, then on line 12 the character and, after it, one that no legacy
        // encoding has: the first is named.
        QString added;
        for (int i = 2; i <= 11; ++i)
            added += QStringLiteral("行%1\r\n").arg(i);
        added += QStringLiteral("森");
        const int64_t at = h.edit().characterCount() + added.toUcs4().size();
        added += character + QStringLiteral("外😀\r\n");
        h.edit().setSelectionStart(h.edit().characterCount());
        h.edit().replaceSelection(added.toStdString());
        const document::FileFormat before = h.document().format;
        if (chosen.isEmpty()) {
            h.w().cmd_Save_Click();
        } else {
            h.dialogs.fileNames = {target};
            h.dialogs.choices = {{chosen, "LF"}};
            h.w().cmd_SaveAs_Click();
        }
        const AskedDialog &message = h.dialogs.asked.back();
        QCOMPARE(message.kind, AskedDialog::Message);
        QCOMPARE(
            message.text,
            QStringLiteral("書き込みに失敗しました。\r\r12行目の「%1」は%2で保存できません。").arg(character, named));
        QCOMPARE(message.icon, platform::Icon::Warning);
        QCOMPARE(h.edit().selectionStart(), at);
        QCOMPARE(h.edit().selectionLength(), int64_t(1));
        QCOMPARE(QString::fromStdString(h.edit().selectedBytes()), character);
        QCOMPARE(readBytes(path), old);
        QCOMPARE(readBytes(target), QByteArray("old target"));
        QCOMPARE(h.document().LoadFileName, path);
        QVERIFY(h.document().format == before);
        QCOMPARE(h.document().txtRam, str("あ\r\n"));
    }

    // The context menu shows the format as a heading over reopening, which is offered only while
    // there is a current file, its encoding checked; every access key in the menu is its own.
    void contextMenuShowsTheFormat()
    {
        WindowHarness h;
        const MenuSeen fresh = contextMenu(h.edit());
        QCOMPARE(fresh.texts.mid(fresh.texts.size() - 3),
                 (QStringList{texts::menuSelectAll(), QStringLiteral("UTF-8・CR LF"), texts::menuReopen()}));
        QVERIFY(!fresh.reopenEnabled);

        h.openedFile("\x82\xa0\r\n");
        const MenuSeen opened = contextMenu(h.edit());
        QVERIFY(opened.reopenEnabled);
        QCOMPARE(opened.format, QStringLiteral("Shift_JIS・CR LF"));
        QCOMPARE(opened.reopenItems, (QStringList{"UTF-8", "UTF-16LE", "UTF-16BE", "Shift_JIS", "EUC-JP", "ISO-2022-JP",
                                                  "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004"}));
        QCOMPARE(opened.checked, QStringLiteral("Shift_JIS"));
        QStringList keys;
        for (const QString &t : opened.texts) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(&(.)\\)")).match(t);
            if (m.hasMatch()) {
                QVERIFY2(!keys.contains(m.captured(1)), qPrintable(t));
                keys << m.captured(1);
            }
        }
        QCOMPARE(keys.size(), 8);

        h.openedFile("\xef\xbb\xbfx\n");
        QCOMPARE(contextMenu(h.edit()).format, QStringLiteral("UTF-8 (BOM付き)・LF"));
        h.dialogs.answers = {platform::Answer::Yes};
        h.w().cmd_New_Click();
        QVERIFY(!contextMenu(h.edit()).reopenEnabled);
    }

    // Reopening reads the current file again in the chosen encoding, through Open's steps; over
    // unsaved text it asks first (No is the default, and changes nothing).
    void reopen_data()
    {
        // clang-format off
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("yes");
        QTest::newRow("unchanged: no question") << false << false;
        QTest::newRow("edited, Yes") << true << true;
        QTest::newRow("edited, No") << true << false;
        // clang-format on
    }
    void reopen()
    {
        QFETCH(bool, edited);
        QFETCH(bool, yes);
        WindowHarness h;
        const QString path = h.openedFile("\xa4\xa2\xa4\xa4\n");
        QCOMPARE(h.text(), str("､｢､､\r\n"));
        if (edited) {
            h.edit().setSelectionStart(0);
            h.edit().replaceSelection("x");
        }
        const std::string before = h.text();
        if (yes)
            h.dialogs.answers = {platform::Answer::Yes};
        h.c().FindTxt->setFocus();
        contextMenu(h.edit(), [](QMenu &menu, QMenu &reopen) { chooseReopen(menu, reopen, QStringLiteral("EUC-JP")); });
        QTRY_VERIFY(!QApplication::activePopupWidget());
        if (edited) {
            QCOMPARE(h.dialogs.asked.size(), size_t(1));
            QCOMPARE(h.dialogs.asked[0].kind, AskedDialog::Question);
            QCOMPARE(h.dialogs.asked[0].text,
                     QStringLiteral("変更した内容は消えてしまいますが、\r開き直してよろしいですか？"));
            QCOMPARE(h.dialogs.asked[0].defaultButton, platform::Answer::No);
        } else {
            QCOMPARE(h.dialogs.asked.size(), size_t(0));
        }
        if (edited && !yes) {
            QCOMPARE(h.text(), before);
            QCOMPARE(h.document().format.encoding, Encoding::Cp932);
            QVERIFY(!h.w().Form_QueryUnload());
            return;
        }
        QCOMPARE(h.text(), str("あい\r\n"));
        QCOMPARE(h.document().txtRam, str("あい\r\n"));
        QCOMPARE(h.document().format.encoding, Encoding::EucJp);
        QCOMPARE(h.document().format.lineEnd, LineEnd::Lf);
        QCOMPARE(h.document().LoadFileName, path);
        QVERIFY(!h.edit().isUndoAvailable());
        // The window's focus: offscreen, the window need not be active again when the menu is gone.
        QCOMPARE(h.w().focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        QCOMPARE(contextMenu(h.edit()).checked, QStringLiteral("EUC-JP"));
    }

    // A file that has gone, or is not valid in the chosen encoding: the message, and nothing changes.
    void reopenFails_data()
    {
        // clang-format off
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("message");
        QTest::newRow("vanished") << true << texts::readFailed();
        QTest::newRow("not UTF-8") << false << QStringLiteral("「UTF-8」として読み込めませんでした。");
        // clang-format on
    }
    void reopenFails()
    {
        QFETCH(bool, remove);
        QFETCH(QString, message);
        WindowHarness h;
        const QString path = h.openedFile("\x82\xa0\r\n");
        if (remove)
            QVERIFY(QFile::remove(path));
        contextMenu(h.edit(), [](QMenu &menu, QMenu &reopen) { chooseReopen(menu, reopen, QStringLiteral("UTF-8")); });
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].text, message);
        QCOMPARE(h.dialogs.asked[0].icon, platform::Icon::Warning);
        QCOMPARE(h.text(), str("あ\r\n"));
        QCOMPARE(h.document().LoadFileName, path);
        QCOMPARE(h.document().format.encoding, Encoding::Cp932);
        QVERIFY(h.c().cmd_Save->isEnabled());
    }
};

NUKA_TEST_MAIN(FormatsTest)
#include "formats_test.moc"
