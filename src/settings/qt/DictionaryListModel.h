#pragma once

#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "store/DictionaryEntry.h"

namespace tellwick {

// The dictionary's rows for the list view: one per entry, or a single placeholder row when there
// is none.
class DictionaryListModel final : public QAbstractListModel {
  public:
    enum Role {
        canonicalRole = Qt::DisplayRole,
        phraseRole = Qt::UserRole + 1,
        // Whether the phrase is worth showing: it differs from the canonical form.
        showsPhraseRole,
        suggestedRole,
        idRole,
        placeholderRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const std::vector<DictionaryEntry>& entries);
    // Nothing for the placeholder row.
    const DictionaryEntry* entryAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Shown {
        QString canonical;
        QString phrase;
        bool showsPhrase = false;
    };
    const Shown& shown(std::size_t row) const;

    std::vector<DictionaryEntry> entries_;
    mutable std::vector<std::optional<Shown>> shown_;
};

}  // namespace tellwick
