/*
 * Builds the Dictionary tab: a header with import and export, a list of terms drawn by
 * DictionaryRowDelegate over a DictionaryListModel, an add/edit form and a status line. User
 * actions go to the DictionaryEditor held by the shared SettingsModel. Changes come back through
 * the model's subscription, where render() refreshes the list or the status for the field that
 * changed. The form's own state lives in this view: editingID_ chooses between adding and
 * updating, and renderForm() derives the buttons from it and from the two field texts.
 */
#include "settings/qt/DictionarySettingsView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/qt/DictionaryListModel.h"
#include "settings/qt/DictionaryRowDelegate.h"
#include "settings/qt/SettingsStyle.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

using SettingsStyle::TextStyle;

// With auto-default off, no button becomes the one Return presses; Return in the form's fields is
// wired to submitForm() explicitly.
QPushButton* button(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setAutoDefault(false);
    return b;
}

// Trims whitespace and newlines before testing for emptiness, so a field holding only "  \n"
// counts as blank.
bool blank(const QString& text) {
    return unicode::trimmed(text.toStdString(), unicode::CharClass::whitespaceAndNewlines).empty();
}

}  // namespace

// Every widget is built before the first render calls and the subscription, because render() and
// renderForm() dereference the member pointers set here.
DictionarySettingsView::DictionarySettingsView(std::shared_ptr<SettingsModel> model,
                                               std::shared_ptr<FilePicker> picker, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("dictionary"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->addWidget(SettingsStyle::plainLabel(tr("Personal dictionary"), TextStyle::headline, this));
    header->addStretch();
    importButton_ = button(tr("Import…"), this);
    exportButton_ = button(tr("Export…"), this);
    importButton_->setObjectName(QStringLiteral("import"));
    exportButton_->setObjectName(QStringLiteral("export"));
    header->addWidget(importButton_);
    header->addWidget(exportButton_);
    layout->addLayout(header);
    connect(importButton_, &QPushButton::clicked, this, [this] { importDictionary(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportDictionary(); });

    layout->addWidget(
        SettingsStyle::caption(tr("Terms bias the recognizer and the cleanup. \u201CHeard as\u201D is what "
                                  "you say; \u201CSpelling\u201D is the correct rendering to produce."),
                               this));

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("terms"));
    list_->setMinimumHeight(180);
    // Rows are acted on only through the delegate's edit and delete buttons, so the view neither
    // selects nor edits items itself.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    listModel_ = new DictionaryListModel(this);
    delegate_ = new DictionaryRowDelegate(this);
    // entryAt may yield no entry for a row; such clicks are ignored.
    delegate_->onEdit = [this](int row) {
        if (const auto* entry = listModel_->entryAt(row)) beginEditing(*entry);
    };
    delegate_->onDelete = [this](int row) {
        if (const auto* entry = listModel_->entryAt(row)) deleteTerm(*entry);
    };
    list_->setModel(listModel_);
    list_->setItemDelegate(delegate_);
    layout->addWidget(list_, 1);

    auto* form = new QHBoxLayout();
    phraseField_ = new QLineEdit(this);
    canonicalField_ = new QLineEdit(this);
    phraseField_->setObjectName(QStringLiteral("heardAs"));
    canonicalField_->setObjectName(QStringLiteral("spelling"));
    phraseField_->setPlaceholderText(tr("Heard as"));
    canonicalField_->setPlaceholderText(tr("Spelling"));
    addButton_ = button(tr("Add"), this);
    saveButton_ = button(tr("Save"), this);
    cancelButton_ = button(tr("Cancel"), this);
    addButton_->setObjectName(QStringLiteral("add"));
    saveButton_->setObjectName(QStringLiteral("save"));
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    form->addWidget(phraseField_, 1);
    form->addWidget(canonicalField_, 1);
    form->addWidget(addButton_);
    form->addWidget(saveButton_);
    form->addWidget(cancelButton_);
    layout->addLayout(form);
    // textChanged also fires on the setText calls in beginEditing, so Add and Save enablement
    // follows every change to the draft, typed or loaded.
    connect(phraseField_, &QLineEdit::textChanged, this, [this] { renderForm(); });
    connect(canonicalField_, &QLineEdit::textChanged, this, [this] { renderForm(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { submitForm(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { submitForm(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { resetForm(); });
    // The filter lets Escape be caught while focus is in either field or on Save or Cancel. Add is
    // left out: it is hidden while editing, the only time the filter acts.
    for (QWidget* part : {static_cast<QWidget*>(phraseField_), static_cast<QWidget*>(canonicalField_),
                          static_cast<QWidget*>(saveButton_), static_cast<QWidget*>(cancelButton_)}) {
        part->installEventFilter(this);
    }
    // Return in either field is the visible button: "Add", or "Save" while editing.
    connect(phraseField_, &QLineEdit::returnPressed, this, [this] { submitForm(); });
    connect(canonicalField_, &QLineEdit::returnPressed, this, [this] { submitForm(); });

    status_ = SettingsStyle::plainLabel(QString(), TextStyle::caption, this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    // Every status line is in red, a result as much as a failure.
    SettingsStyle::setTextColor(status_, SettingsStyle::red);
    layout->addWidget(status_);

    // The first render is explicit; the subscription below only reports later changes.
    render(SettingsModel::Field::dictionaryEntries);
    render(SettingsModel::Field::statusMessage);
    renderForm();
    subscription_ = model_->subscribe([this](SettingsModel::Field field) { render(field); });
}

DictionarySettingsView::~DictionarySettingsView() = default;

DictionaryEditor& DictionarySettingsView::editor() const {
    return model_->dictionaryEditor();
}

// Invalid when either side is blank, e.g. "foo" heard as with a spelling of "  " cannot be added
// or saved.
bool DictionarySettingsView::isDraftInvalid() const {
    return blank(phraseField_->text()) || blank(canonicalField_->text());
}

// Fields other than these two are ignored. Export is disabled while the dictionary has no entries.
void DictionarySettingsView::render(SettingsModel::Field field) {
    if (field == SettingsModel::Field::dictionaryEntries) {
        listModel_->setEntries(editor().entries());
        exportButton_->setEnabled(!editor().entries().empty());
    } else if (field == SettingsModel::Field::statusMessage) {
        const auto& message = editor().statusMessage();
        status_->setText(message ? QString::fromStdString(*message) : QString());
        status_->setVisible(message.has_value());
    }
}

// Cancel is never disabled; only Add and Save depend on the draft being valid.
void DictionarySettingsView::renderForm() {
    const bool editing = editingID_.has_value();
    const bool invalid = isDraftInvalid();
    addButton_->setVisible(!editing);
    saveButton_->setVisible(editing);
    cancelButton_->setVisible(editing);
    addButton_->setEnabled(!invalid);
    saveButton_->setEnabled(!invalid);
}

// editingID_ is set before the texts, so the renderForm() calls triggered by setText already show
// Save and Cancel.
void DictionarySettingsView::beginEditing(const DictionaryEntry& entry) {
    editingID_ = entry.id;
    phraseField_->setText(QString::fromStdString(entry.phrase));
    canonicalField_->setText(QString::fromStdString(entry.canonical));
    renderForm();
    // The pencil is in the list; what the user types next belongs in the form.
    phraseField_->setFocus(Qt::OtherFocusReason);
}

// clear() emits textChanged only when a field had text; the explicit renderForm() still switches
// back to Add when both were already empty.
void DictionarySettingsView::resetForm() {
    editingID_.reset();
    phraseField_->clear();
    canonicalField_->clear();
    renderForm();
}

// The id and texts are captured before the editor is called. The callback may run after this view
// is gone, hence the QPointer check. The form is reset only when the save succeeded, so a rejected
// draft stays in the fields for correction.
void DictionarySettingsView::submitForm() {
    if (isDraftInvalid()) return;
    const auto id = editingID_;
    std::string phrase = phraseField_->text().toStdString();
    std::string canonical = canonicalField_->text().toStdString();
    auto done = [view = QPointer<DictionarySettingsView>(this)](bool saved) {
        if (saved && view) view->resetForm();
    };
    if (id) {
        editor().updateEntry(*id, std::move(phrase), std::move(canonical), done);
    } else {
        editor().addEntry(std::move(phrase), std::move(canonical), done);
    }
}

void DictionarySettingsView::deleteTerm(const DictionaryEntry& entry) {
    editor().deleteEntry(entry.id);
}

// QFile::encodeName turns the chosen path into the file system's 8-bit encoding before it is
// handed to the editor.
void DictionarySettingsView::importDictionary() {
    const auto path = picker_->openPath(this);
    if (!path) return;
    // Read, decoded and parsed off the main thread, within the model's size limit.
    editor().importDictionaryFile(QFile::encodeName(*path).toStdString());
}

void DictionarySettingsView::exportDictionary() {
    const auto path = picker_->savePath(this, QStringLiteral("tellwick-dictionary.txt"));
    if (!path) return;
    // Written off the main thread; the model reports how it went.
    editor().exportDictionaryFile(QFile::encodeName(*path).toStdString());
}

// While a term is being edited, Escape in the form is the form's Cancel: it drops the edit, not
// the window. Everywhere else the key goes on to the window, which closes on it.
bool DictionarySettingsView::eventFilter(QObject* watched, QEvent* event) {
    // Only a bare Escape matches, since the whole key combination is compared; Shift+Escape passes
    // on. Returning true consumes the key.
    if (event->type() == QEvent::KeyPress && editingID_ &&
        static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::Key_Escape)) {
        resetForm();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs on every showing, not only the first, so each visit reloads the entries.
void DictionarySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    editor().reloadDictionary();
}

}  // namespace tellwick
