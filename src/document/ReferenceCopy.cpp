/*
 * Reduces a text to its length and a two-level XXH3 digest: each 64 KiB block is hashed, then the
 * list of block digests is hashed. The constructor does this for a whole text, Taking for one that
 * arrives in pieces. Both cut blocks at multiples of kBlock from the start of the text, so the
 * result does not depend on how the text was split. blocksOf hashes a piece's whole blocks ahead
 * of time, for Taking::add to splice in.
 */
#include "document/ReferenceCopy.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

namespace document {

namespace {

constexpr std::size_t kBlock = ReferenceCopy::kBlockBytes;

ReferenceCopy::BlockDigest digestOf(const char *data, std::size_t bytes)
{
    const XXH128_hash_t h = XXH3_128bits(data, bytes);
    return {h.low64, h.high64};
}

XXH128_hash_t digestOfAll(const std::vector<ReferenceCopy::BlockDigest> &blocks)
{
    // Hashes the array as raw bytes, which needs BlockDigest to stay two 64-bit integers with no
    // padding.
    return XXH3_128bits(blocks.data(), blocks.size() * sizeof(ReferenceCopy::BlockDigest));
}

}  // namespace

ReferenceCopy::ReferenceCopy(std::string_view text) : m_size(text.size())
{
    std::vector<BlockDigest> blocks;
    blocks.reserve((text.size() + kBlock - 1) / kBlock);
    for (std::size_t at = 0; at < text.size(); at += kBlock)
        blocks.push_back(digestOf(text.data() + at, std::min(kBlock, text.size() - at)));
    const XXH128_hash_t h = digestOfAll(blocks);
    m_low = h.low64;
    m_high = h.high64;
}

ReferenceCopy::Blocks ReferenceCopy::blocksOf(std::string_view piece, std::uint64_t at)
{
    Blocks b;
    b.at = at;
    // Bytes before the first block boundary: at = 100000 gives 65536 - 34464 = 31072. The outer
    // modulo turns a full block into 0 when at is already on a boundary.
    const std::size_t head = std::size_t((kBlock - at % kBlock) % kBlock);
    // The first test keeps the unsigned subtraction from wrapping when the piece ends before the
    // boundary.
    for (std::size_t from = head; from <= piece.size() && piece.size() - from >= kBlock; from += kBlock)
        b.digests.push_back(digestOf(piece.data() + from, kBlock));
    return b;
}

struct ReferenceCopy::Taking::State {
    XXH3_state_t block;     // the block being filled
    std::size_t filled = 0;  // bytes in it
    std::vector<BlockDigest> blocks;
};

ReferenceCopy::Taking::Taking() : m_state(new State)
{
    XXH3_128bits_reset(&m_state->block);
}

ReferenceCopy::Taking::~Taking()
{
    delete m_state;
}

void ReferenceCopy::Taking::reset()
{
    XXH3_128bits_reset(&m_state->block);
    m_state->filled = 0;
    m_state->blocks.clear();
    m_size = 0;
}

void ReferenceCopy::Taking::add(std::string_view piece)
{
    State &s = *m_state;
    m_size += piece.size();
    while (!piece.empty()) {
        const std::size_t n = std::min(piece.size(), kBlock - s.filled);
        if (s.filled == 0 && n == kBlock) {
            s.blocks.push_back(digestOf(piece.data(), n));
        } else {
            XXH3_128bits_update(&s.block, piece.data(), n);
            s.filled += n;
            if (s.filled == kBlock) {
                const XXH128_hash_t h = XXH3_128bits_digest(&s.block);
                s.blocks.push_back({h.low64, h.high64});
                XXH3_128bits_reset(&s.block);
                s.filled = 0;
            }
        }
        piece.remove_prefix(n);
    }
}

void ReferenceCopy::Taking::add(std::string_view piece, const Blocks &blocks)
{
    const std::size_t head = std::size_t((kBlock - m_size % kBlock) % kBlock);
    const std::size_t whole = blocks.digests.size();
    // Made for another place, or for another piece: not to be trusted.
    if (whole == 0 || blocks.at != m_size || piece.size() < head || (piece.size() - head) / kBlock != whole) {
        add(piece);
        return;
    }
    // Completes the open block, leaving filled at 0, so the ready digests can follow in order.
    add(piece.substr(0, head));
    m_state->blocks.insert(m_state->blocks.end(), blocks.digests.begin(), blocks.digests.end());
    m_size += whole * kBlock;
    add(piece.substr(head + whole * kBlock));
}

ReferenceCopy ReferenceCopy::Taking::copy() const
{
    const State &s = *m_state;
    XXH128_hash_t h;
    // The unfinished block's digest goes into a copy of the list, so pieces can still be added
    // afterwards.
    if (s.filled > 0) {
        std::vector<BlockDigest> blocks = s.blocks;
        const XXH128_hash_t last = XXH3_128bits_digest(&s.block);
        blocks.push_back({last.low64, last.high64});
        h = digestOfAll(blocks);
    } else {
        h = digestOfAll(s.blocks);
    }
    return ReferenceCopy(m_size, h.low64, h.high64);
}

bool ReferenceCopy::matches(std::string_view text) const
{
    return text.size() == m_size && ReferenceCopy(text) == *this;
}

}  // namespace document
