#include "settings/qt/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tellwick {
namespace {

std::optional<QString> chosen(QFileDialog& dialog) {
    // Qt's own dialog, never the desktop's: the program's loop does not run GLib's main context,
    // and a GTK dialog would hold every other event of the program until it closed.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString dictionaryFileFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

std::optional<QString> DialogFilePicker::openPath(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setDirectory(dictionaryFileFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Text files (*.txt *.text *.tsv *.csv *.md)"), QStringLiteral("All files (*)")});
    return chosen(dialog);
}

std::optional<QString> DialogFilePicker::savePath(QWidget* parent, const QString& proposedName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)")});
    // Without it a name typed without an extension is written as is.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    const QString folder = dictionaryFileFolder();
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).filePath(proposedName));
    return chosen(dialog);
}

}  // namespace tellwick
