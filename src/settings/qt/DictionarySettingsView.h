/*
 * Declares the Dictionary tab widget. Its form actions and editingID() are public, next to the
 * buttons and list clicks that also call them. The view keeps shared ownership of the settings
 * model and the file picker.
 */
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsModel.h"
#include "settings/qt/FilePicker.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tellwick {

class DictionaryListModel;
class DictionaryRowDelegate;

// The Dictionary tab: the list of terms with edit and delete, the add/edit form, import and
// export of the exchange file.
class DictionarySettingsView final : public QWidget {
  public:
    DictionarySettingsView(std::shared_ptr<SettingsModel> model, std::shared_ptr<FilePicker> picker,
                           QWidget* parent = nullptr);
    ~DictionarySettingsView() override;

    // Empty while the form adds a new term; holds the id of the entry being edited otherwise.
    const std::optional<std::string>& editingID() const { return editingID_; }
    bool isDraftInvalid() const;

    void beginEditing(const DictionaryEntry& entry);
    void resetForm();
    void submitForm();
    void deleteTerm(const DictionaryEntry& entry);
    void importDictionary();
    void exportDictionary();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DictionaryEditor& editor() const;
    void render(SettingsModel::Field field);
    void renderForm();

    std::shared_ptr<SettingsModel> model_;
    std::shared_ptr<FilePicker> picker_;
    // Set by beginEditing and cleared by resetForm. While it is set, submitForm updates instead of
    // adding and Escape cancels the edit.
    std::optional<std::string> editingID_;

    // Children owned through Qt parenting and created in the constructor; null only before it
    // runs.
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QListView* list_ = nullptr;
    DictionaryListModel* listModel_ = nullptr;
    DictionaryRowDelegate* delegate_ = nullptr;
    QLineEdit* phraseField_ = nullptr;
    QLineEdit* canonicalField_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* status_ = nullptr;

    // Kept for the view's lifetime so model changes keep reaching render().
    Subscription subscription_;
};

}  // namespace tellwick
