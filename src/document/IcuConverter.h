#pragma once
// An ICU converter that never substitutes silently.
#include <unicode/ucnv.h>

#include <memory>

namespace document::detail {

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's decoders put a substitute in place of bad bytes and only raise a flag; with the STOP
// callbacks every such case ends the conversion with an error instead. Fallback mappings (one-way
// guesses such as U+00A5 to 0x5C) are off. Null when ICU has no such converter.
inline Converter openStrict(const char *name)
{
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &err));
    if (U_FAILURE(err))
        return nullptr;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFallback(c.get(), false);
    return U_FAILURE(err) ? nullptr : std::move(c);
}

}  // namespace document::detail
