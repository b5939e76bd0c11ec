#pragma once

#include <functional>
#include <string>

namespace tellwick {

// Seam for the shell: the dictionary suggestion panel. `show` replaces a panel already shown;
// the panel's add button calls `onAdd` on the main thread. `dismiss` does nothing when no panel
// is shown.
class SuggestionPresenter {
  public:
    virtual ~SuggestionPresenter() = default;
    virtual void show(const std::string& phrase, const std::string& canonical,
                      std::function<void()> onAdd) = 0;
    virtual void dismiss() = 0;
};

}  // namespace tellwick
