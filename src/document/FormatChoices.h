#pragma once
// The encodings and line ends the user chooses from, each list in one table in the order shown
// (FormatChoices.cpp), with the names the lists, the context menu and the messages give them.
#include "document/FileFormat.h"

#include <QString>
#include <cstddef>
#include <span>
#include <vector>

namespace document {

// What a file can be read as; Open's list puts detection before them.
std::vector<Encoding> readableEncodings();

// What Save As can write: an encoding, with or without its byte order mark.
struct WritableEncoding {
    Encoding encoding;
    bool bom;
    bool operator==(const WritableEncoding &) const = default;
};
std::span<const WritableEncoding> writableEncodings();

std::span<const LineEnd> lineEnds();

QString shownName(Encoding encoding);
QString shownName(WritableEncoding encoding);
QString shownName(LineEnd lineEnd);
// Encoding (with its byte order mark, if any) and line ends in one line.
QString shownName(const FileFormat &format);

// Where Save As's lists start for a document in this format: at its encoding with its byte order
// mark (else at its encoding), and at its line ends.
std::size_t writableIndexOf(const FileFormat &format);
std::size_t lineEndIndexOf(LineEnd lineEnd);

// The format that Save As writes in when the user chose encoding and line ends for a document in
// `current`: a document that stays in its encoding keeps the CP932 byte forms of its file.
FileFormat chosenFormat(const FileFormat &current, WritableEncoding encoding, LineEnd lineEnd);

}  // namespace document
