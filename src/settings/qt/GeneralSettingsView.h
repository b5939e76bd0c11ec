#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "foundation/HotkeyConflict.h"
#include "foundation/ModifierHotkey.h"
#include "settings/SettingsModel.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tellwick {

// The General tab: permissions, the hotkey with its conflict alert, the activation mode, the
// language hints and the Chinese output script.
class GeneralSettingsView final : public QWidget {
  public:
    // A conflicting key the user picked, waiting for the alert's answer.
    struct PendingConflict {
        QUuid id;
        ModifierHotkey hotkey;
        HotkeyConflict conflict;
    };

    explicit GeneralSettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // The Key picker's choice: applied at once, or held behind the alert for a key that fights
    // the system. The current key is not compared against.
    void requestHotkeyChange(ModifierHotkey key);
    const std::optional<PendingConflict>& pendingConflict() const { return pendingConflict_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct PermissionRow {
        QLabel* granted = nullptr;
        QLabel* missing = nullptr;
        QLabel* grantedText = nullptr;
        QPushButton* open = nullptr;
    };

    QWidget* buildPermissions();
    QWidget* buildHotkey();
    QWidget* buildLanguages();
    QWidget* buildScript();
    void render(SettingsModel::Field field);
    void renderPermissions();
    void renderHotkey();
    void renderMode();
    void showConflictAlert();
    void answerConflictAlert(QAbstractButton* clicked);

    std::shared_ptr<SettingsModel> model_;
    std::optional<PendingConflict> pendingConflict_;

    std::array<PermissionRow, 3> permissionRows_;
    QLabel* microphoneGap_ = nullptr;
    // The user went to another window since this one was last active.
    bool leftWindow_ = false;
    QComboBox* keyPicker_ = nullptr;
    QWidget* conflictRow_ = nullptr;
    QLabel* conflictIcon_ = nullptr;
    QLabel* conflictText_ = nullptr;
    QRadioButton* holdToTalk_ = nullptr;
    QRadioButton* tapToToggle_ = nullptr;
    QLabel* modeCaption_ = nullptr;
    QWidget* tapHintRow_ = nullptr;
    QLabel* tapHintText_ = nullptr;
    QPushButton* useAlternative_ = nullptr;
    QLineEdit* hintsField_ = nullptr;
    QRadioButton* simplified_ = nullptr;
    QRadioButton* traditional_ = nullptr;
    QPointer<QMessageBox> conflictAlert_;
    QAbstractButton* useAnywayButton_ = nullptr;
    QAbstractButton* useSuggestedButton_ = nullptr;

    Subscription subscription_;  // last: dropped first, before any widget goes
};

}  // namespace tellwick
