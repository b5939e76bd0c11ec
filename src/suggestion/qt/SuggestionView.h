#pragma once

#include <QWidget>
#include <functional>

namespace tellwick {

class ElidedLabel;

// The panel's content: "Add to dictionary?", the line “phrase” → “spelling” (one line, shortened
// in the middle), and "Not now" / "Add". The texts are shown as plain text.
class SuggestionView final : public QWidget {
  public:
    SuggestionView(const QString& phrase, const QString& canonical, std::function<void()> onAdd,
                   std::function<void()> onDismiss, QWidget* parent = nullptr);

    ElidedLabel* mappingLine() const { return mapping_; }

  private:
    ElidedLabel* mapping_ = nullptr;
};

}  // namespace tellwick
