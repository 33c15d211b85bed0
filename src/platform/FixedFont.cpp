#include "platform/FixedFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace platform {

bool hasDoubleWidthJapanese(const QFont &font)
{
    const QFontMetrics m(font);
    const int half = m.horizontalAdvance(QLatin1Char('M'));
    if (half <= 0 || m.horizontalAdvance(QLatin1Char('i')) != half)
        return false;
    // Kana and kanji, and the full-width Greek, Cyrillic, box drawing and symbols of JIS X 0208.
    // These last are where a generic name such as "monospace" gives way: it is resolved again
    // for each script, with that script's language, so under a Japanese locale the kana come
    // from the Japanese face and Greek and Cyrillic from a Latin monospace one, 1.2 columns wide.
    for (const char *full : {"あ", "漢", "α", "Ω", "Ж", "─", "※"}) {
        if (m.horizontalAdvance(QString::fromUtf8(full)) != 2 * half)
            return false;
    }
    return true;
}

namespace {
// Drawn for what the edit area's face lacks, before the system's own fallbacks, whose widths
// would leave the grid: the kanji of names outside JIS X 0213, such as 𠮷 (U+20BB7), at two
// columns (fonts-ipamj-mincho).
const char *const kFallbacks[] = {"IPAmjMincho"};

void addFallbacks(const QString &family)
{
    QStringList present;
    for (const char *fallback : kFallbacks) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(fallback)))
            present << QString::fromUtf8(fallback);
    }
    QFont::insertSubstitutions(family, present);
}

QFont chooseFixedPitchFont()
{
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (hasDoubleWidthJapanese(system))
        return system;
    for (const char *family : {"IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", "VL Gothic"}) {
        QFont f(QString::fromUtf8(family), system.pointSize() > 0 ? system.pointSize() : 10);
        f.setStyleHint(QFont::TypeWriter);
        if (QFontDatabase::hasFamily(f.family()) && hasDoubleWidthJapanese(f))
            return f;
    }
    return system;
}
}  // namespace

QFont fixedPitchFont()
{
    const QFont font = chooseFixedPitchFont();
    addFallbacks(font.family());
    return font;
}

}  // namespace platform
