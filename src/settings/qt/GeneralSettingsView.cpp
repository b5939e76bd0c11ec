/*
 * Builds the General tab from four sections (permissions, dictation hotkey, languages, Chinese
 * script) and keeps them in step with the shared SettingsModel. Widgets write through the model's
 * setters. The model's subscription calls render(), which dispatches by field to methods that
 * reread the model and set the widgets. A hotkey that needs confirmation is held in
 * pendingConflict_ under a fresh UUID while a message box asks the user, and the box's answer
 * applies only if that UUID is still pending. Permission readings are refreshed when the tab is
 * shown and when the window becomes active again after being left.
 */
#include "settings/qt/GeneralSettingsView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "foundation/HotkeyConflictChecker.h"
#include "settings/qt/SettingsStyle.h"

namespace tellwick {
namespace {

using SettingsStyle::Symbol;
using SettingsStyle::TextStyle;

// Passes the length explicitly, so a string_view that is not null-terminated still converts
// correctly as UTF-8.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The pointer to member picks which PermissionState flag a row reads, so one loop builds and
// renders all three rows. The anchor names the row's widgets and is what openPermissionPane
// receives.
struct PermissionInfo {
    const char* name;
    std::string_view anchor;
    bool PermissionState::*granted;
};

// Order here is the on-screen order and the index into permissionRows_.
const std::array<PermissionInfo, 3> permissionInfo = {{
    {"Microphone", PermissionAnchor::microphone, &PermissionState::microphone},
    {"Input Monitoring", PermissionAnchor::inputMonitoring, &PermissionState::inputMonitoring},
    {"Accessibility", PermissionAnchor::accessibility, &PermissionState::accessibility},
}};

QPushButton* button(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    // Return in a field of this window must never also press a button.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Sections are built before the render calls, which dereference the widgets they create; the
// subscription is taken last.
GeneralSettingsView::GeneralSettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("general"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildPermissions());
    layout->addWidget(buildHotkey());
    layout->addWidget(buildLanguages());
    layout->addWidget(buildScript());
    layout->addStretch();

    renderPermissions();
    renderHotkey();
    renderMode();
    render(SettingsModel::Field::languageHintsText);
    render(SettingsModel::Field::scriptPreference);
    subscription_ = model_->subscribe([this](SettingsModel::Field field) { render(field); });
}

GeneralSettingsView::~GeneralSettingsView() = default;

// Each row gets both a granted and a missing icon; renderPermissions shows at most one of them.
QWidget* GeneralSettingsView::buildPermissions() {
    const auto [box, content, layout] = SettingsStyle::section(tr("Permissions"), this);

    for (std::size_t i = 0; i < permissionInfo.size(); ++i) {
        const auto& info = permissionInfo[i];
        auto& row = permissionRows_[i];
        auto* line = new QHBoxLayout();
        row.granted = SettingsStyle::symbolLabel(Symbol::checkCircleFilled, SettingsStyle::green,
                                                 content->font(), content);
        row.missing = SettingsStyle::symbolLabel(Symbol::warningTriangleFilled, SettingsStyle::orange,
                                                 content->font(), content);
        line->addWidget(row.granted);
        line->addWidget(row.missing);
        line->addWidget(SettingsStyle::plainLabel(tr(info.name), TextStyle::body, content));
        line->addStretch();
        row.grantedText = SettingsStyle::plainLabel(tr("Granted"), TextStyle::caption, content);
        SettingsStyle::setSecondary(row.grantedText);
        row.grantedText->setObjectName(QStringLiteral("granted-") + qs(info.anchor));
        row.open = button(tr("Open Settings"), content);
        row.open->setObjectName(QStringLiteral("open-") + qs(info.anchor));
        // The lambda captures its own std::string copy of the anchor rather than the string_view.
        const std::string anchor(info.anchor);
        connect(row.open, &QPushButton::clicked, this,
                [this, anchor] { model_->openPermissionPane(anchor); });
        line->addWidget(row.grantedText);
        line->addWidget(row.open);
        layout->addLayout(line);
        // The member pointer identifies the microphone row, so its caption lands directly below
        // it.
        if (info.granted == &PermissionState::microphone) {
            microphoneGap_ = SettingsStyle::caption(
                tr("The default input is a speaker monitor (it replays what the desktop plays), which "
                   "Tellwick never records. Choose a microphone as the default input."),
                content);
            microphoneGap_->setObjectName(QStringLiteral("microphoneGap"));
            layout->addWidget(microphoneGap_);
        }
    }
    auto* footer = new QHBoxLayout();
    footer->addWidget(SettingsStyle::caption(tr("Tellwick needs all three to dictate."), content), 1);
    auto* recheck = button(tr("Re-check"), content);
    recheck->setObjectName(QStringLiteral("recheck"));
    connect(recheck, &QPushButton::clicked, this, [this] { model_->refreshPermissions(); });
    footer->addWidget(recheck);
    layout->addLayout(footer);
    return box;
}

// Items are added in allModifierHotkeys order, and renderHotkey selects static_cast<int>(key). The
// enum's values must therefore match this order.
QWidget* GeneralSettingsView::buildHotkey() {
    const auto [box, content, layout] = SettingsStyle::section(tr("Dictation hotkey"), this);

    auto* form = new QFormLayout();
    keyPicker_ = new QComboBox(content);
    keyPicker_->setObjectName(QStringLiteral("keyPicker"));
    for (const auto key : allModifierHotkeys) keyPicker_->addItem(qs(displayName(key)));
    // `activated` fires on every choice, also of the key already shown, which must apply again.
    connect(keyPicker_, &QComboBox::activated, this, [this](int index) {
        requestHotkeyChange(allModifierHotkeys.at(static_cast<std::size_t>(index)));
    });
    form->addRow(tr("Key"), keyPicker_);
    layout->addLayout(form);

    conflictRow_ = new QWidget(content);
    conflictRow_->setObjectName(QStringLiteral("conflictRow"));
    auto* conflictLine = new QHBoxLayout(conflictRow_);
    conflictLine->setContentsMargins(0, 0, 0, 0);
    conflictIcon_ = new QLabel(conflictRow_);
    conflictText_ = SettingsStyle::plainLabel(QString(), TextStyle::caption, conflictRow_);
    conflictText_->setObjectName(QStringLiteral("conflictText"));
    conflictText_->setWordWrap(true);
    conflictLine->addWidget(conflictIcon_, 0, Qt::AlignTop);
    conflictLine->addWidget(conflictText_, 1);
    layout->addWidget(conflictRow_);

    auto* activation = new QFormLayout();
    auto* radios = new QHBoxLayout();
    // The group makes the two radios exclusive.
    auto* group = new QButtonGroup(content);
    holdToTalk_ = new QRadioButton(qs(displayName(HotkeyActivationMode::holdToTalk)), content);
    tapToToggle_ = new QRadioButton(qs(displayName(HotkeyActivationMode::tapToToggle)), content);
    holdToTalk_->setObjectName(QStringLiteral("holdToTalk"));
    tapToToggle_->setObjectName(QStringLiteral("tapToToggle"));
    group->addButton(holdToTalk_);
    group->addButton(tapToToggle_);
    radios->addWidget(holdToTalk_);
    radios->addWidget(tapToToggle_);
    radios->addStretch();
    activation->addRow(tr("Activation"), radios);
    layout->addLayout(activation);
    // clicked, not toggled: setChecked calls in renderMode do not emit it, so only a user's click
    // writes the mode back to the model.
    connect(holdToTalk_, &QRadioButton::clicked, this,
            [this] { model_->setActivationMode(HotkeyActivationMode::holdToTalk); });
    connect(tapToToggle_, &QRadioButton::clicked, this,
            [this] { model_->setActivationMode(HotkeyActivationMode::tapToToggle); });

    modeCaption_ = SettingsStyle::caption(QString(), content);
    modeCaption_->setObjectName(QStringLiteral("modeCaption"));
    layout->addWidget(modeCaption_);

    tapHintRow_ = new QWidget(content);
    tapHintRow_->setObjectName(QStringLiteral("tapHintRow"));
    auto* hintLine = new QHBoxLayout(tapHintRow_);
    hintLine->setContentsMargins(0, 0, 0, 0);
    const QFont captionFont = SettingsStyle::font(TextStyle::caption, content->font());
    auto* hintIcon = SettingsStyle::symbolLabel(
        Symbol::warningTriangle, palette().color(QPalette::PlaceholderText), captionFont, tapHintRow_);
    tapHintText_ = SettingsStyle::caption(QString(), tapHintRow_);
    tapHintText_->setObjectName(QStringLiteral("tapHintText"));
    useAlternative_ = button(QString(), tapHintRow_);
    useAlternative_->setObjectName(QStringLiteral("useAlternative"));
    hintLine->addWidget(hintIcon, 0, Qt::AlignTop);
    hintLine->addWidget(tapHintText_, 1);
    hintLine->addWidget(useAlternative_, 0, Qt::AlignVCenter);
    // The alternative is asked for again at click time, so the click applies what the model
    // suggests now; with none, nothing changes.
    connect(useAlternative_, &QPushButton::clicked, this, [this] {
        if (const auto alternative = model_->tapModeAlternative()) model_->setHotkey(*alternative);
    });
    layout->addWidget(tapHintRow_);
    return box;
}

QWidget* GeneralSettingsView::buildLanguages() {
    const auto [box, content, layout] = SettingsStyle::section(tr("Languages"), this);

    auto* form = new QFormLayout();
    hintsField_ = new QLineEdit(content);
    hintsField_->setObjectName(QStringLiteral("hintsField"));
    form->addRow(tr("Language hints"), hintsField_);
    layout->addLayout(form);
    // textEdited fires only on user edits, so setText in render() does not echo back into the
    // model. Return and Apply both commit the text.
    connect(hintsField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setLanguageHintsText(text.toStdString()); });
    connect(hintsField_, &QLineEdit::returnPressed, this, [this] { model_->applyLanguageHints(); });

    auto* footer = new QHBoxLayout();
    footer->addWidget(SettingsStyle::caption(tr("Comma-separated ASR hints (e.g. zh, en). Press Enter or "
                                                "Apply to save; empty resets to zh, en."),
                                             content),
                      1);
    auto* apply = button(tr("Apply"), content);
    apply->setObjectName(QStringLiteral("applyHints"));
    connect(apply, &QPushButton::clicked, this, [this] { model_->applyLanguageHints(); });
    footer->addWidget(apply, 0, Qt::AlignVCenter);
    layout->addLayout(footer);
    return box;
}

QWidget* GeneralSettingsView::buildScript() {
    const auto [box, content, layout] = SettingsStyle::section(tr("Chinese output script"), this);

    auto* form = new QFormLayout();
    auto* radios = new QHBoxLayout();
    auto* group = new QButtonGroup(content);
    simplified_ = new QRadioButton(tr("Simplified 简体"), content);
    traditional_ = new QRadioButton(tr("Traditional 繁體"), content);
    simplified_->setObjectName(QStringLiteral("simplified"));
    traditional_->setObjectName(QStringLiteral("traditional"));
    group->addButton(simplified_);
    group->addButton(traditional_);
    radios->addWidget(simplified_);
    radios->addWidget(traditional_);
    radios->addStretch();
    form->addRow(tr("Script"), radios);
    layout->addLayout(form);
    // As with the activation radios, only clicks write; render() sets both radios itself.
    connect(simplified_, &QRadioButton::clicked, this,
            [this] { model_->setScriptPreference(AppPreferences::ScriptPreference::simplified); });
    connect(traditional_, &QRadioButton::clicked, this,
            [this] { model_->setScriptPreference(AppPreferences::ScriptPreference::traditional); });
    layout->addWidget(SettingsStyle::caption(
        tr("A glyph-only conversion after cleanup — your words and any non-Chinese text are unchanged."),
        content));
    return box;
}

// A hotkey change also reruns renderMode because the tap hint names the current hotkey. Fields
// this tab does not show fall to default and are ignored.
void GeneralSettingsView::render(SettingsModel::Field field) {
    using Field = SettingsModel::Field;
    switch (field) {
        case Field::permissions:
            renderPermissions();
            break;
        case Field::hotkey:
            renderHotkey();
            renderMode();
            break;
        case Field::activationMode:
            renderMode();
            break;
        // A braced case is needed because it declares a local.
        case Field::languageHintsText: {
            // Rewritten only when it differs, so typing keeps its cursor.
            const QString text = QString::fromStdString(model_->languageHintsText());
            if (hintsField_->text() != text) hintsField_->setText(text);
            break;
        }
        case Field::scriptPreference: {
            const bool traditional =
                model_->scriptPreference() == AppPreferences::ScriptPreference::traditional;
            traditional_->setChecked(traditional);
            simplified_->setChecked(!traditional);
            break;
        }
        default:
            break;
    }
}

// Tracing a row: with no reading, granted and missing are both false and all four widgets are
// hidden. With the microphone granted, the check icon and "Granted" show and "Open Settings" is
// hidden. With it missing, the reverse.
void GeneralSettingsView::renderPermissions() {
    // Before the first reading has arrived a row shows neither answer.
    const auto& state = model_->permissions();
    for (std::size_t i = 0; i < permissionInfo.size(); ++i) {
        const bool granted = state && (*state).*(permissionInfo[i].granted);
        const bool missing = state && !granted;
        auto& row = permissionRows_[i];
        row.granted->setVisible(granted);
        row.grantedText->setVisible(granted);
        row.missing->setVisible(missing);
        row.open->setVisible(missing);
    }
    // The caption appears only when the microphone is not granted and the gap is a speaker
    // monitor.
    microphoneGap_->setVisible(state && !state->microphone &&
                               state->microphoneGap == MicrophoneGap::speakerMonitor);
}

// The blocker is scoped to the index change alone, so setting the picker from the model emits none
// of the combo's signals.
void GeneralSettingsView::renderHotkey() {
    const ModifierHotkey key = model_->hotkey();
    {
        const QSignalBlocker blocker(keyPicker_);
        keyPicker_->setCurrentIndex(static_cast<int>(key));
    }
    const auto found = model_->conflict(key);
    conflictRow_->setVisible(found.has_value());
    if (!found) return;
    conflictText_->setText(QString::fromStdString(found->reason));
    // A hard conflict shows an orange filled triangle; any other severity shows a
    // placeholder-coloured info circle.
    const bool hard = found->severity == HotkeyConflict::Severity::conflict;
    const QColor color = hard ? SettingsStyle::orange : palette().color(QPalette::PlaceholderText);
    SettingsStyle::setTextColor(conflictText_, color);
    // The icon is sized to one line of the caption font and aligned to the top of the text.
    const int size = QFontMetrics(conflictText_->font()).height();
    conflictIcon_->setPixmap(
        SettingsStyle::symbol(hard ? Symbol::warningTriangleFilled : Symbol::infoCircle, color, size));
    conflictIcon_->setFixedSize(size, size);
}

// Both radios are set explicitly, since setChecked(false) on the only checked button of an
// exclusive group would not clear it.
void GeneralSettingsView::renderMode() {
    const bool tap = model_->activationMode() == HotkeyActivationMode::tapToToggle;
    tapToToggle_->setChecked(tap);
    holdToTalk_->setChecked(!tap);
    modeCaption_->setText(
        tap ? tr("Tap to start, tap again to stop. Hold past ~0.3 s to record only while held "
                 "(push-to-talk).")
            : tr("Hold the key to record; release to stop."));
    // The hint row is hidden, and its text left as it was, when the model offers no alternative.
    const auto alternative = model_->tapModeAlternative();
    tapHintRow_->setVisible(alternative.has_value());
    if (!alternative) return;
    tapHintText_->setText(qs(displayName(model_->hotkey())) +
                          QStringLiteral(" also triggers shortcuts when pressed, so it can ") +
                          QStringLiteral("toggle recording by accident. ") + qs(displayName(*alternative)) +
                          QStringLiteral(" is inert when tapped."));
    useAlternative_->setText(tr("Use ") + qs(displayName(*alternative)));
}

// Relies on conflict(key) having a value whenever requiresConfirmation(key) is true. Each request
// gets a new UUID, and the model's hotkey stays unchanged until the user answers.
void GeneralSettingsView::requestHotkeyChange(ModifierHotkey key) {
    if (model_->requiresConfirmation(key)) {
        pendingConflict_ = PendingConflict{QUuid::createUuid(), key, *model_->conflict(key)};
        // The picker already moved; it shows the key in force until the user answers.
        renderHotkey();
        showConflictAlert();
        return;
    }
    model_->setHotkey(key);
}

// Closing an earlier alert emits its finished signal. pendingConflict_ already carries the new id
// by then, so that alert's handler returns without applying anything.
void GeneralSettingsView::showConflictAlert() {
    if (conflictAlert_) conflictAlert_->close();
    const PendingConflict& pending = *pendingConflict_;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("This key may conflict"),
                                  tr("This key may conflict"), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("conflictAlert"));
    // The box deletes itself once closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text for both the main and the informative label, so a conflict reason is never read
    // as rich text.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromStdString(pending.conflict.reason));
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    useAnywayButton_ = alert->addButton(tr("Use it anyway"), QMessageBox::AcceptRole);
    // Cleared first so a button from an earlier alert can never match the answer.
    useSuggestedButton_ = nullptr;
    if (pending.conflict.suggestedAlternative) {
        useSuggestedButton_ = alert->addButton(
            tr("Use ") + qs(displayName(*pending.conflict.suggestedAlternative)) + tr(" instead"),
            QMessageBox::AcceptRole);
    }
    // Return is Cancel too: the key the text warns about is applied only by a deliberate click.
    auto* cancel = alert->addButton(QMessageBox::Cancel);
    alert->setEscapeButton(cancel);
    alert->setDefaultButton(cancel);
    const QUuid id = pending.id;
    // open() shows the box window-modal and returns at once; the answer arrives only through
    // finished.
    connect(alert, &QMessageBox::finished, this, [this, alert, id] {
        // A later choice replaced this alert: its answer is not for the pending key.
        if (!pendingConflict_ || pendingConflict_->id != id) return;
        answerConflictAlert(alert->clickedButton());
    });
    conflictAlert_ = alert;
    alert->open();
}

// The pending record is copied before it is reset. Cancel, Escape or closing the box leaves
// clicked as Cancel or null, so nothing is applied and the picker keeps showing the key in force.
void GeneralSettingsView::answerConflictAlert(QAbstractButton* clicked) {
    const PendingConflict pending = *pendingConflict_;
    pendingConflict_.reset();
    if (clicked && clicked == useAnywayButton_) {
        model_->setHotkey(pending.hotkey);
    } else if (clicked && clicked == useSuggestedButton_ && pending.conflict.suggestedAlternative) {
        model_->setHotkey(*pending.conflict.suggestedAlternative);
    }
}

// The only case skipped is when there is no reading yet and one is already being made; a stale
// reading or an idle model always triggers a refresh.
void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A first reading still on its way (the model starts one when it is made) serves this showing.
    if (model_->permissions() || !model_->readingPermissions()) model_->refreshPermissions();
}

// leftWindow_ limits the refresh to activations that follow a deactivation this tab itself
// received while shown.
bool GeneralSettingsView::event(QEvent* event) {
    // The window passes these on to its visible widgets only: to this tab while it is shown.
    if (event->type() == QEvent::WindowDeactivate) {
        leftWindow_ = true;
    } else if (event->type() == QEvent::WindowActivate) {
        // Coming back to the window (from the sound settings, say) reads the rows again, so what
        // the user changed elsewhere shows without "Re-check". A reading under way already will.
        if (leftWindow_ && !model_->readingPermissions()) model_->refreshPermissions();
        leftWindow_ = false;
    }
    return QWidget::event(event);
}

}  // namespace tellwick
