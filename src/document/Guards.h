#pragma once
// The decisions of the two guards against losing text, free of widgets.
#include "document/ReferenceCopy.h"

#include <string_view>

namespace guards {

// New asks whenever the edit area holds any text at all.
inline bool newAsks(std::string_view text)
{
    return !text.empty();
}

// Closing asks when the text is neither empty nor exactly the reference copy.
// The text is UTF-8, so equal bytes mean equal characters.
inline bool closeAsks(std::string_view text, const document::ReferenceCopy &reference)
{
    return !text.empty() && !reference.matches(text);
}

}  // namespace guards
