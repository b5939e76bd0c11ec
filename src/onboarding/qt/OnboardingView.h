#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "foundation/Observable.h"
#include "onboarding/OnboardingModel.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace tellwick {

// The onboarding window: a plain top-level widget (a dialog would take Return and Escape for
// itself), 460 wide, titled "Welcome to Tellwick", closable, not resizable. It renders the model
// and sends each button to one model operation; the Input Monitoring and Accessibility "Grant"
// buttons first show a message box owned by the window. Return presses the default action:
// "Relaunch" while the banner shows, else "Start dictating" once everything is granted. Escape and
// Ctrl+W close the window as its close button does.
class OnboardingView final : public QWidget {
  public:
    explicit OnboardingView(std::shared_ptr<OnboardingModel> model, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // Runs when the window is closed, by its close button or otherwise.
    std::function<void()> onClosed;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Row {
        QFrame* frame = nullptr;
        QLabel* icon = nullptr;
        QLabel* granted = nullptr;
        QPushButton* grant = nullptr;
    };
    // One row a permission, in the order of `rows_`: icon, title and why, "Granted" or "Grant".
    QVBoxLayout* buildPermissionRows(const QFont& base, const QString& secondary);
    QFrame* buildPermissionRow(std::size_t index, const QFont& base, const QString& secondary);
    QFrame* buildRelaunchBanner(const QFont& base);
    QHBoxLayout* buildFooter();
    void connectActions();
    void render();
    void explainInputMonitoring();
    void confirmAccessibility();
    QPushButton* defaultButton() const;

    std::shared_ptr<OnboardingModel> model_;
    std::array<Row, 3> rows_;
    QFrame* banner_ = nullptr;
    QPushButton* relaunch_ = nullptr;
    QLabel* relaunchError_ = nullptr;
    QPushButton* finish_ = nullptr;
    QMessageBox* message_ = nullptr;
    Subscription stateSubscription_;
    Subscription errorSubscription_;
};

}  // namespace tellwick
