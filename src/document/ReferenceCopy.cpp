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

bool ReferenceCopy::matches(std::string_view text) const
{
    return text.size() == m_size && ReferenceCopy(text) == *this;
}

}  // namespace document
