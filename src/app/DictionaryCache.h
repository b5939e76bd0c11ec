#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "store/DictionarySnapper.h"
#include "store/LocalStore.h"

namespace tellwick {

// The store's dictionary held in memory for the dictation: the recognizer's bias terms, the
// entries the suggester compares an edit with, and the snapper applied to each cleaned text.
// Loaded whole after every change. Confined to the main thread.
class DictionaryCache : public std::enable_shared_from_this<DictionaryCache> {
  public:
    DictionaryCache(MainExecutor& main, BackgroundRunner& background);

    // Reads the whole dictionary off the main thread and replaces what is held.
    void reloadDictionary(const LocalStore& store);
    // Forgets everything (the store was wiped).
    void clear();

    const std::vector<std::string>& terms() const { return terms_; }
    const std::vector<DictionaryEntry>& snapEntries() const { return entries_; }
    // `text` with the dictionary's spellings; unchanged before the first load.
    std::string snap(std::string text) const;

  private:
    MainExecutor& main_;
    BackgroundRunner& background_;
    std::vector<std::string> terms_;
    std::vector<DictionaryEntry> entries_;
    std::shared_ptr<const DictionarySnapper> snapper_;
};

}  // namespace tellwick
