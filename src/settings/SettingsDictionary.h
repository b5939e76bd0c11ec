#pragma once

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "store/DictionaryEntry.h"
#include "store/DictionaryRepository.h"

namespace tellwick {

// The dictionary queries the settings model needs. Each call is queued at once and answered
// through its future, which throws the store's error unchanged; the model waits off the main
// thread. The application hands the model the store's repository through repositoryDictionary().
class SettingsDictionary {
  public:
    virtual ~SettingsDictionary() = default;
    // Every entry, ordered by phrase.
    virtual std::future<std::vector<DictionaryEntry>> all() = 0;
    // Update-or-insert by id.
    virtual std::future<void> save(DictionaryEntry entry) = 0;
    // Each entry saved as save() saves it, in order, as one batch. The answer holds, at each
    // entry's index, the error save() would have thrown for it, or nothing when it was saved; a
    // failure of the whole batch fails the future.
    virtual std::future<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> entries) = 0;
    // An id that matches nothing is no error.
    virtual std::future<void> deleteEntry(std::string id) = 0;
};

// The local store's dictionary repository behind the model's interface.
std::shared_ptr<SettingsDictionary> repositoryDictionary(DictionaryRepository repository);

}  // namespace tellwick
