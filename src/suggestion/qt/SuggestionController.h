#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tellwick {

class SuggestionPanel;

// Where the panel goes: centred across the usable area of the screen, its bottom edge 120 px
// above that area's bottom (Qt counts y downwards from the top).
QPoint suggestionPanelOrigin(const QRect& available, const QSize& panel);

// How the shell hosts the dictionary suggestion: it owns one SuggestionController for the life
// of the process, calls show(phrase, canonical, onAdd) when correction capture offers a term and
// dismiss() when a dictation starts. A panel ends by "Add" (onAdd runs, then the panel goes),
// "Not now", dismiss(), or by itself after the delay (8 s). Showing another replaces it and its
// timer. The panel is frameless, stays on top and never takes the keyboard from the field the
// user is typing in. Main thread only.
class SuggestionController final : public QObject {
  public:
    static constexpr std::chrono::milliseconds defaultAutoDismiss{8000};
    static constexpr int bottomOffset = 120;

    explicit SuggestionController(std::chrono::milliseconds autoDismiss = defaultAutoDismiss,
                                  QObject* parent = nullptr);
    ~SuggestionController() override;

    void show(const QString& phrase, const QString& canonical, std::function<void()> onAdd);
    // Harmless when nothing is shown.
    void dismiss();

    // The panel on screen, if any.
    SuggestionPanel* panel() const { return panel_; }

  private:
    QPointer<SuggestionPanel> panel_;
    QTimer autoDismiss_;
};

}  // namespace tellwick
