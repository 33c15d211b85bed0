/*
 * Keeps the choices of encoding and line end in constant tables, and turns a format into list
 * positions, a choice back into a format, and each of them into display text. Table order is the
 * contract: the index functions return positions in the same tables that the list functions hand
 * out. The name overloads build on one another, from plain encoding to whole format. The tables
 * never change, so calls may come in any order.
 */
#include "document/FormatChoices.h"

#include "texts.h"

#include <algorithm>

namespace document {

namespace {
struct Named {
    Encoding encoding;
    // Held as a function, so the text is fetched when a name is asked for, not when the table is
    // built.
    QString (*name)();
};

// The encodings a file can be read in, in the order of the lists.
const Named kReadable[] = {
    {Encoding::Utf8, texts::utf8},
    {Encoding::Utf16LE, texts::utf16le},
    {Encoding::Utf16BE, texts::utf16be},
    {Encoding::Cp932, texts::shiftJis},
    {Encoding::EucJp, texts::eucJp},
    {Encoding::Iso2022Jp, texts::iso2022Jp},
    {Encoding::ShiftJis2004, texts::shiftJis2004},
    {Encoding::EucJis2004, texts::eucJis2004},
    {Encoding::Iso2022Jp2004, texts::iso2022Jp2004},
};

// What Save As writes. UTF-16 only with its byte order mark, by which readers (Open too) know it.
const WritableEncoding kWritable[] = {
    {Encoding::Utf8, false},          {Encoding::Utf8, true},          {Encoding::Utf16LE, true},
    {Encoding::Utf16BE, true},        {Encoding::Cp932, false},        {Encoding::EucJp, false},
    {Encoding::Iso2022Jp, false},     {Encoding::ShiftJis2004, false}, {Encoding::EucJis2004, false},
    {Encoding::Iso2022Jp2004, false},
};

const LineEnd kLineEnds[] = {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr};
}  // namespace

std::vector<Encoding> readableEncodings()
{
    std::vector<Encoding> list;
    for (const Named &n : kReadable)
        list.push_back(n.encoding);
    return list;
}

std::span<const WritableEncoding> writableEncodings()
{
    // The span views a static array, so it stays valid after the return.
    return kWritable;
}

std::span<const LineEnd> lineEnds()
{
    return kLineEnds;
}

QString shownName(Encoding encoding)
{
    for (const Named &n : kReadable)
        if (n.encoding == encoding)
            return n.name();
    // An encoding missing from the table still gets a name.
    return QLatin1String(encodingName(encoding));
}

QString shownName(WritableEncoding encoding)
{
    const QString name = shownName(encoding.encoding);
    return encoding.bom ? texts::withByteOrderMark(name) : name;
}

QString shownName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf: return texts::crLf();
    case LineEnd::Lf: return texts::lf();
    case LineEnd::Cr: return texts::cr();
    }
    return {};
}

QString shownName(const FileFormat &format)
{
    return texts::formatLine(shownName(WritableEncoding{format.encoding, format.bom}), shownName(format.lineEnd));
}

std::size_t writableIndexOf(const FileFormat &format)
{
    const auto list = writableEncodings();
    const auto exact = std::find(list.begin(), list.end(), WritableEncoding{format.encoding, format.bom});
    if (exact != list.end())
        return std::size_t(exact - list.begin());
    // UTF-16LE without a mark has no exact entry, so it lands on index 2, the entry with one.
    const auto same = std::find_if(list.begin(), list.end(),
                                   [&](const WritableEncoding &w) { return w.encoding == format.encoding; });
    return same != list.end() ? std::size_t(same - list.begin()) : 0;
}

std::size_t lineEndIndexOf(LineEnd lineEnd)
{
    // There is no fallback: a value outside the table would give 3, one past the last index.
    const auto list = lineEnds();
    return std::size_t(std::find(list.begin(), list.end(), lineEnd) - list.begin());
}

FileFormat chosenFormat(const FileFormat &current, WritableEncoding encoding, LineEnd lineEnd)
{
    // Starting from current keeps its remaining fields; another encoding starts from the defaults,
    // so details of the old one do not carry over.
    FileFormat format = current.encoding == encoding.encoding ? current : FileFormat{};
    format.encoding = encoding.encoding;
    format.bom = encoding.bom;
    format.lineEnd = lineEnd;
    return format;
}

}  // namespace document
