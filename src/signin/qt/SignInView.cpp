/*
 * Builds the sign-in panel as three stacked faces (email entry, code entry and signed-in
 * confirmation) over a shared error line and an indeterminate progress bar, all in one column. It
 * subscribes to the coordinator's state, busy flag and error message, and any change reruns
 * render. render shows the face matching the state's kind, moves the focus to that face's field
 * when the kind changed, disables the action buttons while busy and refits the panel's height at
 * its fixed width. Buttons and fields call the coordinator directly; Done and the window-close
 * keys call onClose_ when one is set.
 */
#include "signin/qt/SignInView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "foundation/qt/WindowCloseKeys.h"

namespace tellwick {

namespace {

// Lines are plain text and word-wrapped, so an address or error is shown literally and can take a
// second line.
QLabel* textLine(const QString& text, const QFont& font, const QString& colour = {}) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // An empty colour keeps the palette's text colour.
    if (!colour.isEmpty()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

QPushButton* linkButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The stylesheet removes the frame and padding so the button reads as a link, and greys it
    // when render disables it during a busy spell.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0px; }"
                       "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

// Wraps a layout in a bare widget with zero margins, so each face can be shown or hidden as one
// piece and only the column's spacing separates it from its neighbours.
QWidget* face(QLayout* layout) {
    auto* widget = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(layout);
    return widget;
}

}  // namespace

SignInView::SignInView(std::shared_ptr<AuthCoordinator> coordinator, std::function<void()> onClose,
                       QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("signInView"));
    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(font().pointSizeF() * 1.1);
    QFont subheadline = font();
    subheadline.setPointSizeF(font().pointSizeF() * 0.95);
    // The colour's name keeps its alpha and is handed to textLine as a stylesheet colour for the
    // secondary lines.
    const QString secondary = palette().color(QPalette::PlaceholderText).name(QColor::HexArgb);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(textLine(QStringLiteral("Sign in to Tellwick"), headline));
    signedOutFace_ = buildSignedOutFace(subheadline, secondary);
    column->addWidget(signedOutFace_);
    codeSentFace_ = buildCodeSentFace(subheadline, secondary);
    column->addWidget(codeSentFace_);
    signedInFace_ = buildSignedInFace(subheadline);
    column->addWidget(signedInFace_);
    // The error line and progress bar sit below all faces, so they show under whichever face is
    // visible.
    addStatusLines(*column);
    column->addStretch(1);

    // Wires the buttons and fields before the subscriptions, so no notice can render a face whose
    // actions are not yet connected.
    connectActions();
    subscriptions_.push_back(coordinator_->state().subscribe([this](const auto&) { render(); }));
    subscriptions_.push_back(coordinator_->isBusy().subscribe([this](const auto&) { render(); }));
    subscriptions_.push_back(coordinator_->errorMessage().subscribe([this](const auto&) { render(); }));
    // Runs once here, so the first face, its texts and the panel's height are set before any
    // notice arrives.
    render();
}

QWidget* SignInView::buildSignedOutFace(const QFont& subheadline, const QString& secondary) {
    auto* signedOut = new QVBoxLayout;
    signedOut->setSpacing(14);
    signedOut->addWidget(
        textLine(QStringLiteral("We'll email you a one-time sign-in code."), subheadline, secondary));
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("emailField"));
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    signedOut->addWidget(email_);
    sendCode_ = new QPushButton(QStringLiteral("Send code"));
    sendCode_->setObjectName(QStringLiteral("sendCodeButton"));
    sendCode_->setDefault(true);
    signedOut->addWidget(sendCode_, 0, Qt::AlignLeft);
    return face(signedOut);
}

QWidget* SignInView::buildCodeSentFace(const QFont& subheadline, const QString& secondary) {
    auto* codeSent = new QVBoxLayout;
    codeSent->setSpacing(14);
    codeSentLine_ = textLine({}, subheadline, secondary);
    codeSentLine_->setObjectName(QStringLiteral("codeSentLine"));
    codeSent->addWidget(codeSentLine_);
    code_ = new QLineEdit;
    code_->setObjectName(QStringLiteral("codeField"));
    code_->setPlaceholderText(QStringLiteral("123456"));
    code_->setFixedWidth(160);
    codeSent->addWidget(code_);
    verify_ = new QPushButton(QStringLiteral("Verify"));
    verify_->setObjectName(QStringLiteral("verifyButton"));
    verify_->setDefault(true);
    resend_ = linkButton(QStringLiteral("Resend code"), QStringLiteral("resendButton"));
    differentEmail_ =
        linkButton(QStringLiteral("Use a different email"), QStringLiteral("differentEmailButton"));
    // The three buttons do not fit one line of the fixed width with the desktop's fonts: the
    // two links go under "Verify".
    codeSent->addWidget(verify_, 0, Qt::AlignLeft);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addWidget(resend_);
    links->addWidget(differentEmail_);
    links->addStretch(1);
    codeSent->addLayout(links);
    return face(codeSent);
}

QWidget* SignInView::buildSignedInFace(const QFont& subheadline) {
    auto* signedIn = new QVBoxLayout;
    signedIn->setSpacing(14);
    signedInLine_ = textLine({}, subheadline);
    signedInLine_->setObjectName(QStringLiteral("signedInLine"));
    signedIn->addWidget(signedInLine_);
    done_ = new QPushButton(QStringLiteral("Done"));
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setDefault(true);
    signedIn->addWidget(done_, 0, Qt::AlignLeft);
    return face(signedIn);
}

void SignInView::addStatusLines(QVBoxLayout& column) {
    error_ = textLine({}, font(), QStringLiteral("#d70015"));
    error_->setObjectName(QStringLiteral("errorLine"));
    column.addWidget(error_);
    spinner_ = new QProgressBar;
    spinner_->setObjectName(QStringLiteral("spinner"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(64, 8);
    column.addWidget(spinner_);
}

void SignInView::connectActions() {
    // Only the fields' own Return submits them: nothing else here reacts to that key press. A
    // field whose face has gone submits nothing, whatever still reaches it.
    using Case = AuthCoordinator::State::Case;
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        if (showing(Case::signedOut)) coordinator_->sendCode(email_->text().toStdString());
    });
    connect(sendCode_, &QPushButton::clicked, this,
            [this] { coordinator_->sendCode(email_->text().toStdString()); });
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        if (showing(Case::codeSent)) coordinator_->verifyCode(code_->text().toStdString());
    });
    connect(verify_, &QPushButton::clicked, this,
            [this] { coordinator_->verifyCode(code_->text().toStdString()); });
    connect(resend_, &QPushButton::clicked, this, [this] { coordinator_->resendCode(); });
    // Empties the code field first, so a later code face does not show the old code.
    connect(differentEmail_, &QPushButton::clicked, this, [this] {
        code_->clear();
        coordinator_->markSignedOut();
    });
    // With no onClose_ set, Done does nothing.
    connect(done_, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
}

SignInView::~SignInView() = default;

void SignInView::render() {
    using Case = AuthCoordinator::State::Case;
    const auto& state = coordinator_->state().get();
    const bool busy = coordinator_->isBusy().get();
    const QString email = QString::fromStdString(state.email);

    // Compared with the kind rendered last, so focus moves only when the face changes, not on
    // every busy or error notice.
    const bool faceChanged = face_ != state.kind;
    face_ = state.kind;
    // The new face shows before the old one hides, and its field takes the focus: hiding the
    // focused field would otherwise leave the focus to Qt's guess (or in the hidden field).
    for (auto [face, kind] :
         {std::pair{signedOutFace_, Case::signedOut}, std::pair{codeSentFace_, Case::codeSent},
          std::pair{signedInFace_, Case::signedIn}}) {
        if (kind == state.kind) face->setVisible(true);
    }
    if (faceChanged) faceFocus(state.kind)->setFocus(Qt::OtherFocusReason);
    for (auto [face, kind] :
         {std::pair{signedOutFace_, Case::signedOut}, std::pair{codeSentFace_, Case::codeSent},
          std::pair{signedInFace_, Case::signedIn}}) {
        if (kind != state.kind) face->setVisible(false);
    }
    // Both texts are refreshed on each render, even for hidden faces, so whichever face shows next
    // already carries the current address.
    codeSentLine_->setText(QStringLiteral("Enter the 6-digit code sent to %1.").arg(email));
    signedInLine_->setText(QStringLiteral("Signed in as %1.").arg(email));

    // Done stays enabled; only the actions that call the coordinator are blocked while it is busy.
    for (auto* button : {sendCode_, verify_, resend_, differentEmail_}) button->setEnabled(!busy);

    const auto& message = coordinator_->errorMessage().get();
    error_->setText(message ? QString::fromStdString(*message) : QString());
    // The error line shows only while the coordinator holds a message.
    error_->setVisible(message.has_value());
    spinner_->setVisible(busy);

    // A face's height for the width is cached by the column until its next layout pass: drop it,
    // so a sentence that now wraps (a long address) gets its second line.
    for (auto* face : {signedOutFace_, codeSentFace_, signedInFace_}) face->updateGeometry();
    // Width is pinned first, so the height below is computed for exactly that width.
    setFixedWidth(fixedWidth);
    // The height follows the visible contents at fixedWidth: a wrapped address, an error line or
    // the spinner grows the panel, and hiding them shrinks it again.
    setFixedHeight(layout()->totalHeightForWidth(fixedWidth));
}

// signedIn and any kind outside the switch both focus Done.
QWidget* SignInView::faceFocus(AuthCoordinator::State::Case kind) const {
    using Case = AuthCoordinator::State::Case;
    switch (kind) {
        case Case::signedOut:
            return email_;
        case Case::codeSent:
            return code_;
        case Case::signedIn:
            break;
    }
    return done_;
}

// Reads the coordinator's current state rather than face_, so it holds even before render has
// caught up.
bool SignInView::showing(AuthCoordinator::State::Case kind) const {
    return coordinator_->state().get().kind == kind;
}

// Chooses the button Return presses when no field has the focus; a kind outside the three gives
// nullptr and Return then does nothing.
QPushButton* SignInView::defaultButton() const {
    using Case = AuthCoordinator::State::Case;
    switch (coordinator_->state().get().kind) {
        case Case::signedOut:
            return sendCode_;
        case Case::codeSent:
            return verify_;
        case Case::signedIn:
            return done_;
    }
    return nullptr;
}

void SignInView::keyPressEvent(QKeyEvent* event) {
    if (closesWindow(event->keyCombination())) {
        // Escape or the other close keys go to onClose_ rather than closing the window here.
        if (onClose_) onClose_();
        return;
    }
    // Both the main Return key and the keypad Enter count.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A field's Return arrives here too once the field has handled it: it must not press a button.
    if (enter && !qobject_cast<QLineEdit*>(focusWidget())) {
        // A disabled default button, as while busy, is not pressed, and the key press is still
        // consumed.
        if (auto* button = defaultButton(); button && button->isEnabled()) button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tellwick
