/*
 * Converts line breaks in one pass into a new array, leaving the input untouched.
 */
#include "edit/LineBreaks.h"

namespace linebreaks {

QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Consumes the LF of a pair, so that "\r\n" does not come out as two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray crLfToLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

}  // namespace linebreaks
