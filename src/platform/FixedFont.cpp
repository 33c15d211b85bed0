#include "platform/FixedFont.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace platform {

bool hasDoubleWidthJapanese(const QFont &font)
{
    const QFontMetrics m(font);
    const int half = m.horizontalAdvance(QLatin1Char('M'));
    return half > 0 && m.horizontalAdvance(QStringLiteral("あ")) == 2 * half
        && m.horizontalAdvance(QStringLiteral("漢")) == 2 * half && m.horizontalAdvance(QLatin1Char('i')) == half;
}

QFont fixedPitchFont()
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

}  // namespace platform
