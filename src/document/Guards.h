#pragma once
// The decisions of the two guards against losing text, free of widgets.
#include <cstring>
#include <string_view>

namespace guards {

// New asks whenever the edit area holds any text at all.
inline bool newAsks(std::string_view text)
{
    return !text.empty();
}

// Closing asks when the text is neither empty nor exactly the reference copy.
// Both are UTF-8, so equal bytes mean equal characters.
inline bool closeAsks(std::string_view text, std::string_view reference)
{
    if (text.empty())
        return false;
    return text.size() != reference.size() || std::memcmp(text.data(), reference.data(), text.size()) != 0;
}

}  // namespace guards
