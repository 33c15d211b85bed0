#pragma once
// The frame that the window manager will draw around a top-level window, learnt before the
// window is first shown, so that the window can be placed by its outer rectangle without a
// move after it appears. Qt learns the frame only once the window manager has framed the
// window.
#include <QMargins>
#include <optional>

class QWidget;

namespace platform {

// Asks the window manager for the frame it will give `window` (EWMH's
// _NET_REQUEST_FRAME_EXTENTS; the window gets its native handle here if it has none yet, and
// must not be shown) and waits at most timeoutMs for the answer in _NET_FRAME_EXTENTS.
// Returns nothing, at once, where there is nobody to ask: not X11, no EWMH window manager, or
// one that does not offer the request; and nothing when the answer does not come in time.
std::optional<QMargins> expectedFrame(QWidget &window, int timeoutMs);

}  // namespace platform
