#pragma once

#include <QWidget>
#include <functional>

namespace tellwick {

class SuggestionView;

// The floating window around a SuggestionView: 360 × 104, frameless, on top of other windows, a
// tool window that is shown without being activated and refuses the keyboard focus (on X11 its
// WM_HINTS say input=False), so the user's field keeps typing. Dragging its background moves it.
class SuggestionPanel final : public QWidget {
  public:
    static constexpr QSize panelSize{360, 104};

    SuggestionPanel(const QString& phrase, const QString& canonical, std::function<void()> onAdd,
                    std::function<void()> onDismiss);
    SuggestionView* view() const { return view_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    SuggestionView* view_ = nullptr;
};

}  // namespace tellwick
