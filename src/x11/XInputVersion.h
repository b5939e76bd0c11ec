#pragma once

// Xlib's own declaration; its header is kept out of ours (its macros clash with other code).
typedef struct _XDisplay Display;

namespace tellwick {

// XIQueryVersion for a connection that may break under it: asks for `major`.`minor` and leaves
// there the highest version both sides speak. False when the server has no XInput or the
// connection broke; the process goes on either way.
bool queryXInputVersion(Display* display, int& major, int& minor);

}  // namespace tellwick
