#include "settings/qt/DictionaryListModel.h"

#include "text/Unicode.h"

namespace tellwick {

void DictionaryListModel::setEntries(const std::vector<DictionaryEntry>& entries) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(entries.size());
    for (const auto& entry : entries) {
        rows_.push_back(Row{entry, QString::fromStdString(entry.canonical),
                            QString::fromStdString(entry.phrase),
                            !unicode::canonicallyEqual(entry.phrase, entry.canonical)});
    }
    endResetModel();
}

const DictionaryEntry* DictionaryListModel::entryAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)].entry;
}

int DictionaryListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return rows_.empty() ? 1 : static_cast<int>(rows_.size());
}

QVariant DictionaryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (rows_.empty()) {
        if (role == placeholderRole) return true;
        if (role == Qt::DisplayRole)
            return QObject::tr("No terms yet. Add names, jargon, or brand names below.");
        return {};
    }
    const Row& row = rows_.at(static_cast<std::size_t>(index.row()));
    switch (role) {
        case canonicalRole:
            return row.canonical;
        case phraseRole:
            return row.phrase;
        case showsPhraseRole:
            return row.showsPhrase;
        case suggestedRole:
            return row.entry.source == DictionaryEntry::Source::suggested;
        case idRole:
            return QString::fromStdString(row.entry.id);
        case placeholderRole:
            return false;
        default:
            return {};
    }
}

Qt::ItemFlags DictionaryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

}  // namespace tellwick
