#pragma once

#include <QLabel>

namespace tellwick {

// One line of plain text, shortened in the middle to the label's width; the whole text is the
// tooltip.
class ElidedLabel final : public QLabel {
  public:
    explicit ElidedLabel(QString text, QWidget* parent = nullptr);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
};

}  // namespace tellwick
