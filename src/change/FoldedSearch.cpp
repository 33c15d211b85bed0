#include "change/FoldedSearch.h"

#include "document/Utf8.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace change {

namespace {

// The needle as a row of units: bytes to match as they are, and members of a family, either of
// which matches (alternative 0 the needle's own, 1 the other).
struct Unit {
    bool family = false;
    std::string bytes;
    std::string other;
};

// At most this many family members in a needle: which of them an occurrence has in the other
// form fits in 16 bits. A longer needle of nothing but such signs is searched exactly.
constexpr std::size_t kMostMembers = 16;

std::string utf8Of(char32_t c)
{
    char bytes[4];
    return std::string(bytes, std::size_t(document::utf8::put(bytes, c)));
}

std::vector<Unit> unitsOf(std::string_view needle, std::span<const document::SharedForm> same, std::size_t &members)
{
    std::vector<Unit> units;
    members = 0;
    std::size_t at = 0;
    while (at < needle.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(needle.data());
        char32_t c = 0;
        const int length = document::utf8::decode(p + at, p + needle.size(), c);
        const std::size_t next = at + std::size_t(length > 0 ? length : 1);
        if (length <= 0)
            c = 0xFFFFFFFF;  // not a code point: matched as it is
        const auto shared = std::find_if(
            same.begin(), same.end(), [c](const document::SharedForm &f) { return f.read == c || f.alsoWritten == c; });
        if (shared == same.end()) {
            if (units.empty() || units.back().family)
                units.emplace_back();
            units.back().bytes.append(needle.substr(at, next - at));
        } else {
            units.push_back({true, std::string(needle.substr(at, next - at)),
                             utf8Of(shared->read == c ? shared->alsoWritten : shared->read)});
            ++members;
        }
        at = next;
    }
    return units;
}

bool startsAt(std::string_view text, std::size_t at, std::string_view s)
{
    return text.size() - at >= s.size() && std::memcmp(text.data() + at, s.data(), s.size()) == 0;
}

// Where s next occurs in text at or after from; text.size() when it does not.
std::size_t nextOf(std::string_view text, std::size_t from, std::string_view s)
{
    if (from > text.size() || text.size() - from < s.size())
        return text.size();
    const void *hit = ::memmem(text.data() + from, text.size() - from, s.data(), s.size());
    return hit ? std::size_t(static_cast<const char *>(hit) - text.data()) : text.size();
}

struct Found {
    std::vector<std::size_t> at;
    std::vector<std::uint16_t> mask;  // bit k: the k-th family member in the other form
};

// The occurrences in text, front to back, without overlap. The first unit's alternatives give the
// places where one may begin; the rest is matched from there, and at each place at most one
// alternative of a unit can match (they are different whole code points).
void search(std::string_view text, const std::vector<Unit> &units, std::size_t offset, Found &out)
{
    const Unit &first = units.front();
    std::size_t next[2] = {nextOf(text, 0, first.bytes), first.family ? nextOf(text, 0, first.other) : text.size()};
    std::size_t from = 0;
    while (true) {
        for (int k = 0; k < 2; ++k)
            if (next[k] < from)
                next[k] = nextOf(text, from, k == 0 ? first.bytes : first.other);
        const std::size_t start = std::min(next[0], next[1]);
        if (start >= text.size())
            return;
        std::size_t at = start;
        std::uint16_t mask = 0;
        unsigned member = 0;
        bool ok = true;
        for (const Unit &u : units) {
            if (startsAt(text, at, u.bytes)) {
                at += u.bytes.size();
            } else if (u.family && startsAt(text, at, u.other)) {
                at += u.other.size();
                mask = std::uint16_t(mask | (1u << member));
            } else {
                ok = false;
                break;
            }
            member += u.family;
        }
        if (ok) {
            out.at.push_back(offset + start);
            out.mask.push_back(mask);
            from = at;
        } else {
            from = start + 1;
        }
    }
}

}  // namespace

FoldedPlan findFolded(std::string_view text, std::string_view needle, std::span<const document::SharedForm> same)
{
    FoldedPlan found;
    found.forms.emplace_back(needle);
    std::size_t members = 0;
    const std::vector<Unit> units = same.empty() ? std::vector<Unit>{} : unitsOf(needle, same, members);
    if (needle.empty() || members == 0 || members > kMostMembers) {
        found.plan = findOccurrences(text, needle);
        return found;
    }
    // As findOccurrences: a needle without LF is searched in pieces that end after an LF.
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    const bool inPieces = text.size() >= 2 * kPiece && needle.find('\n') == std::string_view::npos
                          && parallel::threads() > 1;
    const std::vector<std::size_t> cuts = inPieces ? cutsAfterLineFeeds(text, kPiece)
                                                   : std::vector<std::size_t>{0, text.size()};
    std::vector<Found> pieces(cuts.size() - 1);
    parallel::forEach(pieces.size(), [&](std::size_t i) {
        search(text.substr(cuts[i], cuts[i + 1] - cuts[i]), units, cuts[i], pieces[i]);
    });

    std::size_t total = 0;
    for (const Found &f : pieces)
        total += f.at.size();
    if (total == 0)
        return found;
    found.plan.matches.reserve(total);
    found.formOf.reserve(total);
    // The forms in the order they first occur; the needle's own stays first only if it is that.
    std::unordered_map<std::uint16_t, std::uint16_t> formIndex;
    found.forms.clear();
    for (const Found &f : pieces) {
        found.plan.matches.insert(found.plan.matches.end(), f.at.begin(), f.at.end());
        for (std::size_t k = 0; k < f.mask.size(); ++k) {
            const auto [it, added] = formIndex.try_emplace(f.mask[k], std::uint16_t(found.forms.size()));
            if (added)
                found.forms.emplace_back(text.substr(f.at[k], 0));  // filled below
            found.formOf.push_back(it->second);
        }
    }
    for (const auto &[mask, index] : formIndex) {
        std::string &form = found.forms[index];
        unsigned member = 0;
        for (const Unit &u : units) {
            form.append(u.family && (mask >> member & 1u) ? u.other : u.bytes);
            member += u.family;
        }
    }
    if (found.forms.size() == 1)
        std::vector<std::uint16_t>().swap(found.formOf);
    return found;
}

std::size_t bytesBefore(const FoldedPlan &found, std::size_t i)
{
    if (!found.mixed())
        return i * found.forms[0].size();
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < i; ++k)
        bytes += found.forms[found.formOf[k]].size();
    return bytes;
}

std::size_t caretAfter(const FoldedPlan &found, std::size_t replacementSize)
{
    const std::size_t n = found.plan.matches.size();
    if (n == 0)
        return 0;
    return found.plan.matches.back() - bytesBefore(found, n - 1) + n * replacementSize;
}

std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const FoldedPlan &found,
                                                std::string_view replacement, std::size_t maxChars)
{
    return firstLineLongerAfter(
        text, found.plan, [&found](std::size_t i) { return found.lengthOf(i); }, replacement, maxChars);
}

WholeText changedText(std::string_view text, const FoldedPlan &found, std::string_view replacement, bool undo)
{
    const auto &m = found.plan.matches;
    const std::size_t n = m.size();
    const std::size_t r = replacement.size();
    // Part k takes the occurrences [n * k / parts, n * (k + 1) / parts) and the text before each;
    // the last also the text after the last occurrence. Where each part begins needs the bytes
    // of the occurrences before it.
    const std::size_t parts = std::min<std::size_t>(std::max<std::size_t>(n / 4096, 1), 4 * parallel::threads());
    std::vector<std::size_t> before(parts + 1, 0);  // bytes of the found texts before each part
    for (std::size_t k = 0; k < parts; ++k) {
        std::size_t bytes = before[k];
        for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i)
            bytes += found.lengthOf(i);
        before[k + 1] = bytes;
    }
    const std::size_t foundBytes = before[parts];
    WholeText out;
    out.size = undo ? text.size() - n * r + foundBytes : text.size() - foundBytes + n * r;
    out.bytes = std::make_unique_for_overwrite<char[]>(out.size + 1);
    parallel::forEach(parts, [&](std::size_t k) {
        const std::size_t first = n * k / parts, end = n * (k + 1) / parts;
        // Where occurrence i stands in the text given (after the run, when undoing), with
        // foundBefore the bytes of the found texts before it, and how long it is there.
        auto at = [&](std::size_t i, std::size_t foundBefore) { return undo ? m[i] - foundBefore + i * r : m[i]; };
        auto length = [&](std::size_t i) { return undo ? r : found.lengthOf(i); };
        std::size_t foundBefore = before[k];
        const std::size_t from0 = first == 0
                                      ? 0
                                      : at(first - 1, foundBefore - found.lengthOf(first - 1)) + length(first - 1);
        // Unsigned wrap-around cancels out: the place is never negative.
        char *o = out.bytes.get() + (undo ? from0 - first * r + foundBefore : from0 - foundBefore + first * r);
        std::size_t from = from0;
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t here = at(i, foundBefore);
            std::memcpy(o, text.data() + from, here - from);
            o += here - from;
            const std::string_view with = undo ? found.textOf(i) : replacement;
            std::memcpy(o, with.data(), with.size());
            o += with.size();
            from = here + length(i);
            foundBefore += found.lengthOf(i);
        }
        if (k + 1 == parts)
            std::memcpy(o, text.data() + from, text.size() - from);
    });
    return out;
}

}  // namespace change
