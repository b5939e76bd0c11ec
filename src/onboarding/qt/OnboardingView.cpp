/*
 * Builds the onboarding window from a header, three permission rows, a relaunch banner, an error
 * label and a footer button, then keeps it in step with the model. Subscriptions to the model's
 * state and relaunch error both call render(). render() resets the rows, banner, error text,
 * footer label and default button from the model's current values. Buttons call the model
 * directly, or first open a message box for Input Monitoring and Accessibility. The row order in
 * kRows must match the indices that rows_, connectActions and render use: microphone, Input
 * Monitoring, Accessibility.
 */
#include "onboarding/qt/OnboardingView.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/qt/WindowCloseKeys.h"
#include "permissions/qt/QtPermissionPrompts.h"

namespace tellwick {

namespace {

// Fixed window width in pixels; render() derives the height from the layout at this width.
constexpr int kWidth = 460;

QFont scaled(const QFont& base, double factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Plain text keeps strings from being read as rich text. An empty colour leaves the palette colour
// in place rather than adding a style sheet.
QLabel* label(const QString& text, const QFont& font, const QString& colour = {}) {
    auto* l = new QLabel(text);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!colour.isEmpty()) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

// Uses the palette's placeholder colour as the secondary text colour, written as #AARRGGBB so its
// alpha survives in a style sheet.
QString secondaryColour(const QWidget& w) {
    return w.palette().color(QPalette::PlaceholderText).name(QColor::HexArgb);
}

const QString kGreen = QStringLiteral("#2e9d44");
const QString kOrange = QStringLiteral("#e8870e");

struct RowText {
    const char* title;
    const char* explanation;
    const char* button;  // object name of its Grant button
};
// One entry per permission. The position must equal the row's index in rows_, the granted array in
// render() and the button wiring in connectActions.
constexpr std::array<RowText, 3> kRows{{
    {"Microphone", "To hear you while you hold the hotkey. Audio is never recorded to disk.",
     "grantMicrophone"},
    {"Input Monitoring", "To detect the dictation hotkey globally. We only watch for that one key.",
     "grantInputMonitoring"},
    {"Accessibility", "To insert the cleaned text at your cursor. No screen or keystroke logging.",
     "grantAccessibility"},
}};

QVBoxLayout* welcomeHeader(const QFont& base, const QString& secondary) {
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("Welcome to Tellwick"), scaled(base, 1.55, true)));
    header->addWidget(
        label(QStringLiteral("Hold the hotkey, speak, and polished text appears at your cursor in any "
                             "app. Tellwick needs three permissions to do that \u2014 grant them once "
                             "below."),
              base, secondary));
    return header;
}

}  // namespace

// CustomizeWindowHint drops the default decorations, so only the title and the close button listed
// here remain. The widgets are built before connectActions and render() because both dereference
// the pointers the builders fill. The final render() shows the current state before any change
// notice arrives.
OnboardingView::OnboardingView(std::shared_ptr<OnboardingModel> model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(std::move(model)) {
    setWindowTitle(QStringLiteral("Welcome to Tellwick"));
    setObjectName(QStringLiteral("onboardingWindow"));
    const QFont base = font();
    const QString secondary = secondaryColour(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(welcomeHeader(base, secondary));
    column->addLayout(buildPermissionRows(base, secondary));
    column->addWidget(buildRelaunchBanner(base));
    // Starts empty; render() hides it until the model reports a relaunch error.
    relaunchError_ = label({}, base, QStringLiteral("#d70015"));
    relaunchError_->setObjectName(QStringLiteral("relaunchError"));
    column->addWidget(relaunchError_);
    column->addLayout(buildFooter());

    connectActions();
    // The subscriptions live in members, so they end together with the view.
    stateSubscription_ = model_->state().subscribe([this](const auto&) { render(); });
    errorSubscription_ = model_->relaunchError().subscribe([this](const auto&) { render(); });
    render();
}

QVBoxLayout* OnboardingView::buildPermissionRows(const QFont& base, const QString& secondary) {
    auto* rowStack = new QVBoxLayout;
    rowStack->setSpacing(10);
    for (std::size_t i = 0; i < kRows.size(); ++i)
        rowStack->addWidget(buildPermissionRow(i, base, secondary));
    return rowStack;
}

QFrame* OnboardingView::buildPermissionRow(std::size_t index, const QFont& base, const QString& secondary) {
    // Fills the Row slot at this index. connectActions and render() rely on every slot having been
    // filled here first.
    Row& row = rows_[index];
    row.frame = new QFrame;
    row.frame->setObjectName(QStringLiteral("permissionRow"));
    // The object-name selector limits the background to the row frame itself. QLabel derives from
    // QFrame, so a bare QFrame selector would also paint the labels inside the row.
    row.frame->setStyleSheet(QStringLiteral(
        "QFrame#permissionRow { background: rgba(128, 128, 128, 0.12); border-radius: 8px; }"));
    auto* line = new QHBoxLayout(row.frame);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    row.icon = new QLabel;
    row.icon->setFont(scaled(base, 1.3));
    row.icon->setContentsMargins(0, 2, 0, 0);
    line->addWidget(row.icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QString::fromUtf8(kRows[index].title), scaled(base, 1.0, true)));
    texts->addWidget(label(QString::fromUtf8(kRows[index].explanation), scaled(base, 0.85), secondary));
    // Only the text column stretches, so the icon and the Granted/Grant controls keep their
    // natural size at the top.
    line->addLayout(texts, 1);
    row.granted = label(QStringLiteral("Granted"), scaled(base, 0.85), kGreen);
    // Kept on one line so the wrapping text column takes any squeeze instead.
    row.granted->setWordWrap(false);
    line->addWidget(row.granted, 0, Qt::AlignTop);
    row.grant = new QPushButton(QStringLiteral("Grant"));
    row.grant->setObjectName(QString::fromUtf8(kRows[index].button));
    line->addWidget(row.grant, 0, Qt::AlignTop);
    return row.frame;
}

QFrame* OnboardingView::buildRelaunchBanner(const QFont& base) {
    banner_ = new QFrame;
    banner_->setObjectName(QStringLiteral("relaunchBanner"));
    // Scoped by object name for the same reason as the permission rows: the labels inside are
    // QFrames too.
    banner_->setStyleSheet(QStringLiteral(
        "QFrame#relaunchBanner { background: rgba(232, 135, 14, 0.12); border-radius: 8px; }"));
    auto* bannerLine = new QHBoxLayout(banner_);
    bannerLine->setContentsMargins(10, 10, 10, 10);
    bannerLine->setSpacing(10);
    auto* arrow = label(QStringLiteral("\u21bb"), scaled(base, 1.3, true), kOrange);
    arrow->setWordWrap(false);
    bannerLine->addWidget(arrow);
    bannerLine->addWidget(
        label(QStringLiteral("Input Monitoring is granted. Relaunch to finish enabling the hotkey."), base),
        1);
    relaunch_ = new QPushButton(QStringLiteral("Relaunch"));
    relaunch_->setObjectName(QStringLiteral("relaunchButton"));
    bannerLine->addWidget(relaunch_);
    return banner_;
}

QHBoxLayout* OnboardingView::buildFooter() {
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    // Its text is set in render(): "Continue" until everything is granted, then "Start dictating".
    finish_ = new QPushButton;
    finish_->setObjectName(QStringLiteral("finishButton"));
    footer->addWidget(finish_);
    return footer;
}

void OnboardingView::connectActions() {
    // Index 0 is the microphone and asks the model directly; indices 1 and 2 go through a message
    // box first.
    connect(rows_[0].grant, &QPushButton::clicked, this, [this] { model_->requestMicrophone(); });
    connect(rows_[1].grant, &QPushButton::clicked, this, [this] { explainInputMonitoring(); });
    connect(rows_[2].grant, &QPushButton::clicked, this, [this] { confirmAccessibility(); });
    connect(relaunch_, &QPushButton::clicked, this, [this] { model_->relaunch(); });
    connect(finish_, &QPushButton::clicked, this, [this] { model_->finish(); });
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::render() {
    const auto& state = model_->state().get();
    // Before the first reading the state is empty, so every entry is false.
    const std::array<bool, 3> granted{state && state->microphone, state && state->inputMonitoring,
                                      state && state->accessibility};
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        // A green check mark for a granted permission, a circle in the secondary colour otherwise.
        row.icon->setText(granted[i] ? QStringLiteral("\u2714") : QStringLiteral("\u25cb"));
        row.icon->setStyleSheet(
            QStringLiteral("color: %1;").arg(granted[i] ? kGreen : secondaryColour(*this)));
        row.granted->setVisible(granted[i]);
        // Before the first reading neither answer is known.
        row.grant->setVisible(state && !granted[i]);
    }
    banner_->setVisible(model_->showsRelaunchBanner());
    const auto& error = model_->relaunchError().get();
    relaunchError_->setText(error ? QString::fromStdString(*error) : QString());
    relaunchError_->setVisible(error.has_value());
    // Also false before the first reading, so the footer reads "Continue" then.
    const bool all = state && state->allGranted();
    finish_->setText(all ? QStringLiteral("Start dictating") : QStringLiteral("Continue"));
    // isVisibleTo(this) ignores whether the window itself is shown, so the defaults are right even
    // while the window is still hidden. This follows the same precedence as defaultButton():
    // Relaunch while the banner shows, otherwise the footer button once everything is granted.
    relaunch_->setDefault(banner_->isVisibleTo(this));
    finish_->setDefault(all && !banner_->isVisibleTo(this));
    // The height follows the wrapped texts at the fixed width.
    setFixedWidth(kWidth);
    setFixedHeight(layout()->totalHeightForWidth(kWidth));
}

// Return uses the same precedence as render()'s default flags. With no banner and not everything
// granted it returns null, and the key goes on to QWidget.
QPushButton* OnboardingView::defaultButton() const {
    if (model_->showsRelaunchBanner()) return relaunch_;
    const auto& state = model_->state().get();
    if (state && state->allGranted()) return finish_;
    return nullptr;
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // As its close button does.
    if (closesWindow(event->keyCombination())) {
        // close() goes through closeEvent, so onClosed runs just as it does for the title-bar
        // button.
        close();
        return;
    }
    // Catches both the main Return key and the keypad Enter key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = defaultButton()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Runs after the base handler on each close event this window receives, which lets the
    // controller stop polling.
    if (onClosed) onClosed();
}

void OnboardingView::explainInputMonitoring() {
    // Any earlier box is handed to deleteLater before the pointer is replaced, so repeated clicks
    // do not pile up boxes.
    if (message_) message_->deleteLater();
    message_ = inputMonitoringExplanation(this);
    // open() shows the box window-modally and returns at once.
    message_->open();
}

void OnboardingView::confirmAccessibility() {
    if (message_) message_->deleteLater();
    message_ = accessibilityQuestion(this);
    // The lambda captures this box rather than message_, which may already point to a newer box by
    // the time this one is answered. Only the accept role goes on to request accessibility.
    connect(message_, &QMessageBox::buttonClicked, this, [this, box = message_](QAbstractButton* clicked) {
        if (box->buttonRole(clicked) == QMessageBox::AcceptRole) model_->requestAccessibility();
    });
    message_->open();
}

}  // namespace tellwick
