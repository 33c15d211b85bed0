#pragma once
// The bytes of a text file and the document text: which encoding a file is in, its decoding into
// the UTF-8 text of the edit area (every line ended by CR LF), and the way back, so that a file
// that is opened and saved unchanged keeps every byte.
#include "document/FileFormat.h"
#include "document/LineLength.h"
#include "document/ReferenceCopy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace document {

struct DecodeOptions {
    // A CP932 file that has one such character in two forms cannot be written back byte for byte;
    // by default it is refused. When accepted, the order of its forms is kept (cp932FormOrder).
    bool acceptMixedCp932Forms = false;
    // The encoding the user chose: the file is read in it alone, without detection. A byte order
    // mark of it (UTF-8, UTF-16) is recognised and kept; otherwise the file has none.
    std::optional<Encoding> encoding;
};

struct DecodeResult {
    // False when no supported encoding decodes the bytes cleanly and writes them back unchanged.
    bool ok = false;
    // UTF-8; CR LF, a lone LF and a lone CR of the file each became CR LF, and the last line is
    // ended by CR LF even where the file did not end it. Empty for an empty file.
    std::string text;
    FileFormat format;
    // Line breaks met in the file.
    std::size_t crLfBreaks = 0;
    std::size_t lfBreaks = 0;
    std::size_t crBreaks = 0;
    // Set only with acceptMixedCp932Forms: some character came in two byte forms.
    bool cp932FormsMixed = false;
    // The text's size in bytes (also when it was handed over in pieces and text is empty).
    std::size_t textBytes = 0;
    // decodeInPieces: the file decodes, but inspect refused it, or a line is longer than allowed
    // (then tooLong is that line).
    bool refused = false;
    std::optional<LongLine> tooLong;
    // decodeInPieces: the bytes changed between the inspection and the hand-over (a file that
    // changed while it was mapped); nothing can be trusted then.
    bool changed = false;
};

// Where decodeInPieces hands the text over. Every piece of the text is inspected first, in order,
// numbered from 0: then the text ends there, and each piece starts a line. A candidate encoding
// that fails part way starts the inspection again at piece 0. Once the file is known to decode,
// begin gets the whole text's size and take every piece, in order.
// With drop, a candidate whose text's size can be told from its bytes (CP932, UTF-8) may hand its
// text over already while it is inspected, each piece right after its inspection: begin and take
// then come before the file is known to decode, and drop() says that all taken since begin is to
// be thrown away (the candidate failed, or was refused). A text is then decoded only once.
// done(begin, end) says that bytes [begin, end) were decoded or measured and are not needed until
// the next pass over them (a mapped file's pages can go); it may come from any thread.
// With maxLineChars, a line of more characters than that refuses the file; each piece is looked
// at on the core that decoded it. With reference, every inspected piece is also taken into that
// reference copy, which starts again with each piece 0; the whole blocks of a piece are digested
// on the core that decoded it where the piece's place in the text is known by then.
struct TextPieces {
    std::function<bool(std::size_t index, std::string_view piece)> inspect;  // false refuses the file
    std::function<void(std::size_t textBytes)> begin;
    std::function<void(std::string_view piece)> take;
    std::function<void(std::size_t begin, std::size_t end)> done;
    std::size_t maxLineChars = 0;  // 0: lines of any length
    std::function<void()> drop;
    ReferenceCopy::Taking *reference = nullptr;
};

// Tries, in this order: a byte order mark (UTF-8, UTF-16LE, UTF-16BE); ISO-2022-JP, then
// ISO-2022-JP-2004, for a 7-bit file with escape sequences; UTF-8; CP932; EUC-JP; EUC-JIS-2004;
// Shift_JIS-2004. A CP932 text that holds a character of the Private Use Area (where CP932 reads
// Shift_JIS-2004's plane 2) is taken only when neither EUC-JIS-2004 nor Shift_JIS-2004 decodes
// the file. A candidate counts only when it decodes without an error and encoding the result
// gives the same bytes again. With options.encoding that encoding is the one candidate.
DecodeResult decodeFile(std::string_view bytes, const DecodeOptions &options = {});

// The same without the text in the result: it is handed to `to` in pieces, decoded on other
// cores, so that it is never held whole apart from where it goes. The result's text is empty.
DecodeResult decodeInPieces(std::string_view bytes, const DecodeOptions &options, const TextPieces &to);

// Builds ahead what the decode of the commonest files needs the first time (CP932's tables, which
// take a few milliseconds to build from ICU's), on whatever thread calls it. Never throws: what
// it could not build is built when first needed.
void prepareDecoding();

enum class EncodeStatus { Ok, Unrepresentable, InvalidUtf8 };

struct EncodeResult {
    EncodeStatus status = EncodeStatus::Ok;
    // The file's bytes; empty unless status is Ok.
    std::string bytes;
    // On failure, the first offending character: where it starts in the UTF-8 text (bytes), the
    // same position counted in code points, its length in bytes, and its code point (0 for
    // invalid UTF-8, where charBytes is 1).
    std::size_t byteOffset = 0;
    std::size_t charOffset = 0;
    std::size_t charBytes = 0;
    char32_t character = 0;

    bool ok() const { return status == EncodeStatus::Ok; }
};

// Writes each CR LF of the text as the format's line end (a lone CR or LF stays as it is), in the
// format's encoding with its byte order mark, CP932 characters in their remembered forms. Adds
// nothing at the end. A character that the encoding lacks fails the whole encode; nothing is
// replaced. The JIS code points of a few everyday characters that the tables of CP932, EUC-JP and
// ISO-2022-JP lack (U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC, U+2014) are written as the
// bytes those stand for in JIS (CP932 0x8160, 0x8161, 0x817C, 0x8191, 0x8192, 0x81CA, 0x815C); in
// the JIS X 0213 encodings, ￠ ￡ ￢ and ― as the code of ¢ £ ¬ and —.
EncodeResult encodeDocument(std::string_view utf8Text, const FileFormat &format);

// encodeDocument piece by piece, so that a large text is never encoded whole: each piece ends
// right after a CR LF and is about pieceBytes of text long, and put receives its bytes in order.
// The pieces add up to exactly what encodeDocument gives. A character the encoding lacks stops it
// with EILSEQ and the same failure that encodeDocument reports in *failed; a non-zero result of
// put stops it and is returned. Formats whose encoding keeps state across lines (ISO-2022-JP,
// but not ISO-2022-JP-2004) or whose CP932 forms depend on the whole text are encoded in one piece.
int encodeInPieces(std::string_view utf8Text, const FileFormat &format, std::size_t pieceBytes,
                   const std::function<int(std::string_view)> &put, EncodeResult *failed);

// Whether encodeDocument would give the text's own bytes (UTF-8, no byte order mark, CR LF, valid
// UTF-8), so that a save can write the text as it stands without a second copy.
bool writesAsItIs(std::string_view utf8Text, const FileFormat &format);

}  // namespace document
