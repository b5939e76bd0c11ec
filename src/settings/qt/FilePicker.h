#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tellwick {

// The file dialogs of the Dictionary tab. Nothing means the user cancelled or chose no file.
class FilePicker {
  public:
    virtual ~FilePicker() = default;
    // One existing text file to read.
    virtual std::optional<QString> openPath(QWidget* parent) = 0;
    // Where to write, starting from the proposed file name.
    virtual std::optional<QString> savePath(QWidget* parent, const QString& proposedName) = 0;
};

// Where the dictionary's file dialogs start: the user's documents folder, or the home folder when
// there is none (never the program's working directory, which may be a source checkout).
QString dictionaryFileFolder();

// Modal Qt file dialogs, starting in dictionaryFileFolder().
class DialogFilePicker final : public FilePicker {
  public:
    std::optional<QString> openPath(QWidget* parent) override;
    std::optional<QString> savePath(QWidget* parent, const QString& proposedName) override;
};

}  // namespace tellwick
