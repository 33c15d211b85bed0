#pragma once
#include <QFont>

namespace platform {

// The system's fixed-pitch font, in place of the stock font a Windows edit control gets.
// Taken as it is when it draws a full-width character exactly twice as wide as a
// half-width one; otherwise a fixed-pitch Japanese face that does. Its family gets the
// fallbacks that keep the grid for the characters it lacks (process-wide substitutes).
QFont fixedPitchFont();

// Whether the font's full-width characters, the Greek, Cyrillic and box drawing of JIS X 0208
// among them, are exactly two half-width ones wide.
bool hasDoubleWidthJapanese(const QFont &font);

}  // namespace platform
