#pragma once
// Every text the user sees, once. CR (one carriage return) breaks lines in message texts.
#include "appinfo.h"

#include <QLocale>
#include <QString>

namespace texts {
inline const QString CR = QStringLiteral("\r");

inline QString productName() { return QStringLiteral("ぬかろっぷ"); }
// The version as major "." minor in two digits: 1.0.0 reads "Ver.1.00".
inline QString caption() { return productName() + QStringLiteral(" Ver.%1.%2").arg(appinfo::VersionMajor).arg(appinfo::VersionMinor, 2, 10, QLatin1Char('0')); }

// Toolbar tooltips.
inline QString tipNew() { return QStringLiteral("新規作成"); }
inline QString tipOpen() { return QStringLiteral("開く"); }
inline QString tipSave() { return QStringLiteral("上書き保存"); }
inline QString tipSaveAs() { return QStringLiteral("名前を付けて保存"); }
inline QString tipSelectAll() { return QStringLiteral("全て選択"); }
inline QString tipCut() { return QStringLiteral("切り取り"); }
inline QString tipCopy() { return QStringLiteral("コピー"); }
inline QString tipPaste() { return QStringLiteral("貼り付け"); }
inline QString tipVersion() { return QStringLiteral("バージョン情報"); }

// Find row.
inline QString findLabel() { return QStringLiteral("変更文字列"); }
inline QString runCaption() { return QStringLiteral("実行"); }
inline QString runTip() { return QStringLiteral("変更開始"); }
inline QString deleteCaption() { return QStringLiteral("削除"); }
inline QString deleteTip() { return QStringLiteral("指定文字列を削除します"); }
inline QString replaceCaption() { return QStringLiteral("変換"); }
inline QString replaceTip() { return QStringLiteral("指定文字列を変換します"); }

// Accessible names of the fields that have no label of their own.
inline QString replaceFieldName() { return QStringLiteral("置換後の文字列"); }
inline QString editAreaName() { return QStringLiteral("本文"); }

// Version box.
inline QString attribution() { return QStringLiteral("ぬかろっぷ開発チームによる、テキスト一括修正エディタ"); }
inline QString versionNote() { return QStringLiteral("注意！英語の「Nukarop」とは、何の関係もありません。あしからず。(^^;"); }
inline QString versionMessage() { return caption() + CR + CR + attribution() + CR + CR + versionNote(); }

// Questions and messages.
inline QString askNew() { return QStringLiteral("すべて消えてしまいますが、") + CR + QStringLiteral("よろしいですか？"); }
inline QString askClose() { return QStringLiteral("文書を保存していません。") + CR + QStringLiteral("本当に終了してよろしいですか？"); }
inline QString writeFailed() { return QStringLiteral("書き込みに失敗しました。"); }
inline QString readFailed() { return QStringLiteral("読み込みに失敗しました。"); }
inline QString encodingUnknown() { return QStringLiteral("文字コードを判別できませんでした。"); }
inline QString lineTooLong(unsigned long long line, unsigned long long maxChars)
{
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("%1行目が長すぎるため、開けませんでした。").arg(ja.toString(line)) + CR
           + QStringLiteral("1行は%1文字までです。").arg(ja.toString(maxChars));
}
// An edit that would make a line longer than Open accepts.
inline QString lineWouldGrowTooLong(unsigned long long line, unsigned long long maxChars)
{
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("%1行目が長くなりすぎるため、実行できませんでした。").arg(ja.toString(line)) + CR
           + QStringLiteral("1行は%1文字までです。").arg(ja.toString(maxChars));
}
// A file that is not valid in the encoding the user chose for it.
inline QString notReadableAs(const QString &encoding) { return QStringLiteral("「%1」として読み込めませんでした。").arg(encoding); }
// The reason added, after an empty line, to a failed write: a character the encoding lacks.
inline QString cannotWrite(unsigned long long line, const QString &character, const QString &encoding)
{
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("%1行目の「%2」は%3で保存できません。").arg(ja.toString(line), character, encoding);
}
// Reopening in another encoding throws away what the user changed since the last Open or Save.
inline QString askReopen() { return QStringLiteral("変更した内容は消えてしまいますが、") + CR + QStringLiteral("開き直してよろしいですか？"); }
// A command that memory could not hold; nothing changed.
inline QString outOfMemory() { return QStringLiteral("メモリが足りないため、実行できませんでした。"); }
// The reason added, after an empty line, to a failed read or write.
inline QString memoryShort() { return QStringLiteral("メモリが足りません。"); }

// The file dialogs' list: the type of a folder.
inline QString folderType() { return QStringLiteral("フォルダー"); }

// The rows that the file dialogs add under the file name, and what a screen reader calls them.
inline QString encodingRow() { return QStringLiteral("文字コード"); }
inline QString lineEndRow() { return QStringLiteral("改行コード"); }
// Encodings and line ends as the lists, the context menu and the messages name them. Which of
// them each list offers, and in what order, is document/FormatChoices.cpp.
inline QString detectEncoding() { return QStringLiteral("自動判別"); }
inline QString utf8() { return QStringLiteral("UTF-8"); }
inline QString utf16le() { return QStringLiteral("UTF-16LE"); }
inline QString utf16be() { return QStringLiteral("UTF-16BE"); }
// CP932, by the name its users know it by.
inline QString shiftJis() { return QStringLiteral("Shift_JIS"); }
inline QString eucJp() { return QStringLiteral("EUC-JP"); }
inline QString iso2022Jp() { return QStringLiteral("ISO-2022-JP"); }
inline QString shiftJis2004() { return QStringLiteral("Shift_JIS-2004"); }
inline QString eucJis2004() { return QStringLiteral("EUC-JIS-2004"); }
inline QString iso2022Jp2004() { return QStringLiteral("ISO-2022-JP-2004"); }
inline QString withByteOrderMark(const QString &encoding) { return encoding + QStringLiteral(" (BOM付き)"); }
inline QString crLf() { return QStringLiteral("CR LF"); }
inline QString lf() { return QStringLiteral("LF"); }
inline QString cr() { return QStringLiteral("CR"); }
// A file's format in one line: its encoding and its line ends.
inline QString formatLine(const QString &encoding, const QString &lineEnd) { return encoding + QStringLiteral("・") + lineEnd; }

// Buttons of message boxes.
inline QString yes() { return QStringLiteral("はい"); }
inline QString no() { return QStringLiteral("いいえ"); }
inline QString ok() { return QStringLiteral("OK"); }

// Context menu of the edit area: a command has the toolbar's name, followed by its access key
// as Japanese menus show it, "(&U)".
inline QString withAccessKey(const QString &name, char key)
{
    return name + QStringLiteral("(&") + QLatin1Char(key) + QLatin1Char(')');
}
inline QString menuUndo() { return withAccessKey(QStringLiteral("元に戻す"), 'U'); }
inline QString menuRedo() { return withAccessKey(QStringLiteral("やり直し"), 'R'); }
inline QString menuCut() { return withAccessKey(tipCut(), 'T'); }
inline QString menuCopy() { return withAccessKey(tipCopy(), 'C'); }
inline QString menuPaste() { return withAccessKey(tipPaste(), 'P'); }
inline QString menuDelete() { return withAccessKey(deleteCaption(), 'D'); }
inline QString menuSelectAll() { return withAccessKey(tipSelectAll(), 'A'); }
// Its submenu lists the encodings a file can be read in. Its key is E, as in the dialogs'
// encoding row: R is Redo's.
inline QString menuReopen() { return withAccessKey(QStringLiteral("文字コードを指定して開き直す"), 'E'); }

// The file dialogs' rows: the name, its access key and a colon.
inline QString rowLabel(const QString &name, char key) { return withAccessKey(name, key) + QLatin1Char(':'); }
inline QString encodingLabel() { return rowLabel(encodingRow(), 'E'); }
inline QString lineEndLabel() { return rowLabel(lineEndRow(), 'L'); }
}  // namespace texts
