/*
 * Builds the Privacy tab: a retention checkbox bound to the model, a red clear button, and a
 * status caption that shows the model's privacy message only when there is one. Toggling the box
 * writes to the model, and a model notice for retention or the status message reruns render, which
 * reads both back. The clear button opens a confirmation box; only one exists at a time, tracked
 * by a guarded pointer that is reset when the box finishes. Only the box's Clear answer calls the
 * model's clearing.
 */
#include "settings/qt/PrivacySettingsView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/qt/SettingsStyle.h"

namespace tellwick {
PrivacySettingsView::PrivacySettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);

    const auto historySection = SettingsStyle::section(tr("On-device history"), this);
    layout->addWidget(historySection.box);
    auto* history = historySection.layout;
    // Created without a parent; adding it to the section's layout gives it one.
    retention_ = new QCheckBox(tr("Store transcript text locally"));
    retention_->setObjectName(QStringLiteral("retention"));
    history->addWidget(retention_);
    history->addWidget(SettingsStyle::caption(tr(
        "Off by default. When off, the local dictation log keeps only metadata (app, language, success) and "
        "correction capture stores nothing. Audio is never stored. Nothing is uploaded.")));
    connect(retention_, &QCheckBox::toggled, this, [this](bool on) { model_->setTranscriptRetention(on); });

    const auto clearingSection = SettingsStyle::section(tr("Clear on-device data"), this);
    layout->addWidget(clearingSection.box);
    auto* clearing = clearingSection.layout;
    // "&&" shows one ampersand; a single one would mark a mnemonic.
    auto* clear = new QPushButton(tr("Clear dictation history && corrections"));
    clear->setObjectName(QStringLiteral("clear"));
    // Not auto-default, so focus alone never makes this destructive button the one Return presses.
    clear->setAutoDefault(false);
    SettingsStyle::setTextColor(clear, SettingsStyle::red);
    auto* clearRow = new QHBoxLayout();
    clearRow->addWidget(clear);
    clearRow->addStretch();
    clearing->addLayout(clearRow);
    clearing->addWidget(SettingsStyle::caption(
        tr("Removes the local dictation log and captured corrections now. Your personal "
           "dictionary is kept. History older than 90 days is cleared automatically.")));
    // Starts empty; render hides it until the model has a message.
    status_ = SettingsStyle::caption(QString());
    status_->setObjectName(QStringLiteral("privacyStatus"));
    clearing->addWidget(status_);
    // The click only asks for confirmation; nothing is cleared until the box answers Clear.
    connect(clear, &QPushButton::clicked, this, [this] { confirmClear(); });
    layout->addStretch();

    // Sets the box and caption from the model once, before any change notice can arrive.
    render();
    subscription_ = model_->subscribe([this](SettingsModel::Field field) {
        if (field == SettingsModel::Field::transcriptRetention ||
            field == SettingsModel::Field::privacyStatusMessage) {
            render();
        }
    });
}

// Reads both watched fields every time, whichever one changed, so the two controls never disagree
// with the model.
void PrivacySettingsView::render() {
    {
        const QSignalBlocker blocker(retention_);
        retention_->setChecked(model_->transcriptRetention());
    }
    const auto& message = model_->privacyStatusMessage();
    // With no message the text is emptied and the label hidden, so an old message does not linger.
    status_->setText(message ? QString::fromStdString(*message) : QString());
    status_->setVisible(message.has_value());
}

void PrivacySettingsView::confirmClear() {
    // A second click while a box is open does nothing; the QPointer turns null once the box is
    // deleted.
    if (confirmation_) return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, tr("Clear on-device dictation history and corrections?"),
        tr("Clear on-device dictation history and corrections?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearConfirmation"));
    // The box deletes itself after closing, so no parent-owned boxes pile up across repeated
    // clicks.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(tr("This can't be undone. Your personal dictionary is not affected."));
    auto* clear = box->addButton(tr("Clear"), QMessageBox::DestructiveRole);
    SettingsStyle::setTextColor(clear, SettingsStyle::red);
    // Return is Cancel too: with no default the dialog would give Return to its first button, Clear.
    auto* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    // finished fires for every answer, Escape included; the pointer is cleared first so a new
    // confirmation can open even before the box is deleted.
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        confirmation_ = nullptr;
        // A clearing keeps the model alive until it ends, even if this window closes first.
        if (box->clickedButton() == clear) model_->clearCapturedData();
    });
    confirmation_ = box;
    // open() shows the box window-modal and returns at once; the answer comes only through
    // finished.
    box->open();
}

}  // namespace tellwick
