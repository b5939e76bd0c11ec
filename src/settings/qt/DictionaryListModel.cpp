/*
 * Serves dictionary entries to a Qt list view. Each row's display strings and its
 * phrase-versus-canonical comparison are cached on first request. An empty dictionary appears as
 * one placeholder row whose placeholderRole is true and whose display text invites the user to add
 * terms.
 */
#include "settings/qt/DictionaryListModel.h"

#include "text/Unicode.h"

namespace tellwick {

void DictionaryListModel::setEntries(const std::vector<DictionaryEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    // The cache is cleared and resized together with the entries inside the reset, so no view
    // reads a stale row.
    shown_.assign(entries_.size(), std::nullopt);
    endResetModel();
}

// Decorated when the view first asks for the row: a long dictionary is taken in without turning
// every term into display strings and comparing its forms on the main thread at once.
const DictionaryListModel::Shown& DictionaryListModel::shown(std::size_t row) const {
    auto& slot = shown_[row];
    if (!slot) {
        const DictionaryEntry& entry = entries_[row];
        slot = Shown{QString::fromStdString(entry.canonical), QString::fromStdString(entry.phrase),
                     !unicode::canonicallyEqual(entry.phrase, entry.canonical)};
    }
    return *slot;
}

const DictionaryEntry* DictionaryListModel::entryAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return nullptr;
    return &entries_[static_cast<std::size_t>(row)];
}

int DictionaryListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // One row even when empty, for the placeholder.
    return entries_.empty() ? 1 : static_cast<int>(entries_.size());
}

QVariant DictionaryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (entries_.empty()) {
        if (role == placeholderRole) return true;
        if (role == Qt::DisplayRole)
            return QObject::tr("No terms yet. Add names, jargon, or brand names below.");
        return {};
    }
    const auto at = static_cast<std::size_t>(index.row());
    // A row past the end, such as one from a stale index, yields an empty value.
    if (at >= entries_.size()) return {};
    const DictionaryEntry& entry = entries_[at];
    switch (role) {
        case canonicalRole:
            return shown(at).canonical;
        case phraseRole:
            return shown(at).phrase;
        case showsPhraseRole:
            return shown(at).showsPhrase;
        case suggestedRole:
            // Cheap fields are read straight from the entry instead of being cached.
            return entry.source == DictionaryEntry::Source::suggested;
        case idRole:
            return QString::fromStdString(entry.id);
        case placeholderRole:
            return false;
        default:
            return {};
    }
}

Qt::ItemFlags DictionaryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows are enabled but never selectable or editable; the delegate's buttons handle
    // interaction.
    return Qt::ItemIsEnabled;
}

}  // namespace tellwick
