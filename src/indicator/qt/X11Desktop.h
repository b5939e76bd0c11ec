#pragma once

#include <QRect>
#include <optional>

struct xcb_connection_t;

namespace tellwick {

// The few X11 facts the indicator needs that Qt does not offer, read over Qt's own connection.
// Each call costs one or two round trips to the X server (local, well under a millisecond).
class X11Desktop {
  public:
    // Nothing when the application does not run on X11 (the offscreen platform of the tests).
    static std::optional<X11Desktop> ofApplication();

    // Whether a compositing manager owns the screen's _NET_WM_CM_Sn selection; without one,
    // translucent pixels of a window show as black.
    bool compositingManagerRunning() const;
    // The window manager's active window, in root-window pixels, when there is one.
    std::optional<QRect> activeWindowFrame() const;

  private:
    X11Desktop(xcb_connection_t* connection, int screenNumber, unsigned root);

    xcb_connection_t* connection_;
    unsigned root_;
    unsigned compositorSelection_;
    unsigned activeWindowProperty_;
};

}  // namespace tellwick
