#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "auth/AuthCoordinator.h"
#include "foundation/Observable.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tellwick {

// How the shell hosts sign-in: it creates one SignInView over the shared AuthCoordinator with an
// onClose that closes the window, titles it "Tellwick", shows it (it is a plain top-level widget,
// 340 wide, its height following the face) and keeps it when closed, so typed text survives. The
// view renders the coordinator's state, busy flag and message and calls one coordinator
// operation per action. Whenever a face appears, its field (or "Done") takes the keyboard focus, so
// what the user types next lands there and not in a face that has gone. Return in a field submits
// that field while its face shows; Return anywhere else presses the visible face's default button
// once. Escape and Ctrl+W call onClose. Main thread only.
class SignInView final : public QWidget {
  public:
    static constexpr int fixedWidth = 340;

    SignInView(std::shared_ptr<AuthCoordinator> coordinator, std::function<void()> onClose,
               QWidget* parent = nullptr);
    ~SignInView() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Each face (e-mail entry, code entry, confirmation) is a widget of its own, shown alone.
    QWidget* buildSignedOutFace(const QFont& subheadline, const QString& secondary);
    QWidget* buildCodeSentFace(const QFont& subheadline, const QString& secondary);
    QWidget* buildSignedInFace(const QFont& subheadline);
    // The error line and the busy spinner under the faces.
    void addStatusLines(QVBoxLayout& column);
    void connectActions();
    void render();
    QPushButton* defaultButton() const;
    // The widget that takes the focus when the face of `kind` appears.
    QWidget* faceFocus(AuthCoordinator::State::Case kind) const;
    bool showing(AuthCoordinator::State::Case kind) const;

    std::shared_ptr<AuthCoordinator> coordinator_;
    std::function<void()> onClose_;

    QWidget* signedOutFace_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPushButton* sendCode_ = nullptr;

    QWidget* codeSentFace_ = nullptr;
    QLabel* codeSentLine_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* verify_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* differentEmail_ = nullptr;

    QWidget* signedInFace_ = nullptr;
    QLabel* signedInLine_ = nullptr;
    QPushButton* done_ = nullptr;

    QLabel* error_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    std::vector<Subscription> subscriptions_;
    // The face rendered last; nothing before the first render.
    std::optional<AuthCoordinator::State::Case> face_;
};

}  // namespace tellwick
