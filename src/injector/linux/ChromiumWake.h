#pragma once

#include <set>
#include <string>

struct _AtspiAccessible;

namespace tellwick {

// Chromium keeps a window's content out of AT-SPI until some client asks about the window; one
// read-only question publishes the whole page. Each window is asked when first met. Used on the
// reader's thread only.
class ChromiumWake {
  public:
    // True when `window` had not been met before (and has now been asked about): its content may
    // appear in a moment.
    bool meet(_AtspiAccessible* window);

  private:
    std::set<std::string> met_;
};

}  // namespace tellwick
