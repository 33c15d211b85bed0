#pragma once
// The reference copy: the text as it was last loaded or saved. The close guard only asks whether
// the text still equals it, so it is kept as the text's length and a 128-bit digest of its bytes
// instead of a second copy of a document of hundreds of megabytes. That an edited text of the same
// length meets the saved text's digest is a chance of one in 2^128: equal digests mean equal
// texts for every practical purpose, and comparing costs milliseconds, not a copy.
//
// The digest is taken of the digests of the text's blocks of kBlockBytes, in order, so that the
// whole blocks of a piece can be digested on the core that made the piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace document {

class ReferenceCopy {
public:
    static constexpr std::size_t kBlockBytes = std::size_t(64) << 10;

    ReferenceCopy() : ReferenceCopy(std::string_view()) {}
    // Implicit, so that a text can be given where a reference copy is kept.
    ReferenceCopy(std::string_view text);
    ReferenceCopy(const std::string &text) : ReferenceCopy(std::string_view(text)) {}
    ReferenceCopy(const char *text) : ReferenceCopy(std::string_view(text)) {}
    // Whether the text is the one this copy was taken of.
    bool matches(std::string_view text) const;
    std::size_t size() const { return m_size; }
    bool operator==(const ReferenceCopy &) const = default;

    struct BlockDigest {
        std::uint64_t low, high;
    };
    // The digests of the whole blocks of a piece that would start `at` bytes into the text; made
    // on any thread, for Taking::add.
    struct Blocks {
        std::uint64_t at = 0;
        std::vector<BlockDigest> digests;
    };
    static Blocks blocksOf(std::string_view piece, std::uint64_t at);

    // A reference copy of a text that comes in pieces, in order.
    class Taking {
    public:
        Taking();
        ~Taking();
        Taking(const Taking &) = delete;
        Taking &operator=(const Taking &) = delete;
        void add(std::string_view piece);
        // The same, with the piece's whole blocks digested already: they count only when they
        // were made for where the piece goes; otherwise the piece is digested here.
        void add(std::string_view piece, const Blocks &blocks);
        // Back to a text of nothing.
        void reset();
        ReferenceCopy copy() const;

    private:
        struct State;
        State *m_state;
        std::uint64_t m_size = 0;
    };

private:
    ReferenceCopy(std::uint64_t size, std::uint64_t low, std::uint64_t high) : m_size(size), m_low(low), m_high(high) {}

    std::uint64_t m_size;
    std::uint64_t m_low;
    std::uint64_t m_high;
};

}  // namespace document
