#pragma once
#include <QByteArray>

namespace linebreaks {

// Every CR LF, lone LF and lone CR becomes CR LF: the document's form.
QByteArray toCrLf(const QByteArray &text);
// Every CR LF becomes LF: the form other programs on this platform expect.
QByteArray crLfToLf(const QByteArray &text);

}  // namespace linebreaks
