#pragma once

namespace tellwick {

// Turns on Xlib's own locking; call before anything else in the process uses Xlib.
void enableXlibThreads();

}  // namespace tellwick
