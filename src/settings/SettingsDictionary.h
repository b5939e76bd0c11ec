#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Deferred.h"
#include "store/DictionaryEntry.h"
#include "store/DictionaryRepository.h"

namespace tellwick {

// The dictionary queries the settings model needs. Each call is queued at once and answered
// through its Deferred, which throws the store's error unchanged; the model has it delivered to
// the main thread. The application hands the model the store's repository through repositoryDictionary().
class SettingsDictionary {
  public:
    virtual ~SettingsDictionary() = default;
    // Every entry, ordered by phrase.
    virtual Deferred<std::vector<DictionaryEntry>> all() = 0;
    // Update-or-insert by id.
    virtual Deferred<void> save(DictionaryEntry entry) = 0;
    // Each entry saved as save() saves it, in order, as one batch. The answer holds, at each
    // entry's index, the error save() would have thrown for it, or nothing when it was saved; a
    // failure of the whole batch fails the Deferred.
    virtual Deferred<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> entries) = 0;
    // An id that matches nothing is no error.
    virtual Deferred<void> deleteEntry(std::string id) = 0;
};

// The local store's dictionary repository behind the model's interface.
std::shared_ptr<SettingsDictionary> repositoryDictionary(DictionaryRepository repository);

}  // namespace tellwick
