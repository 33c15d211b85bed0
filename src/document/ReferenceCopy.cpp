#include "document/ReferenceCopy.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace document {

ReferenceCopy::ReferenceCopy(std::string_view text) : m_size(text.size())
{
    const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
    m_low = h.low64;
    m_high = h.high64;
}

struct ReferenceCopy::Taking::State {
    XXH3_state_t xxh;
};

ReferenceCopy::Taking::Taking() : m_state(new State)
{
    XXH3_128bits_reset(&m_state->xxh);
}

ReferenceCopy::Taking::~Taking()
{
    delete m_state;
}

void ReferenceCopy::Taking::add(std::string_view piece)
{
    XXH3_128bits_update(&m_state->xxh, piece.data(), piece.size());
    m_size += piece.size();
}

ReferenceCopy ReferenceCopy::Taking::copy() const
{
    const XXH128_hash_t h = XXH3_128bits_digest(&m_state->xxh);
    return ReferenceCopy(m_size, h.low64, h.high64);
}

bool ReferenceCopy::matches(std::string_view text) const
{
    return text.size() == m_size && ReferenceCopy(text) == *this;
}

}  // namespace document
