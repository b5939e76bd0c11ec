/*
 * Adapts a DictionaryRepository to the SettingsDictionary interface. Each of the four queries
 * passes its arguments straight to the repository it owns and returns the repository's Deferred
 * unchanged, so errors and ordering are the repository's own.
 */
#include "settings/SettingsDictionary.h"

namespace tellwick {
namespace {

class RepositoryDictionary final : public SettingsDictionary {
  public:
    explicit RepositoryDictionary(DictionaryRepository repository) : repository_(std::move(repository)) {}

    Deferred<std::vector<DictionaryEntry>> all() override { return repository_.all(); }
    Deferred<void> save(DictionaryEntry entry) override { return repository_.save(std::move(entry)); }
    Deferred<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> entries) override {
        return repository_.saveEach(std::move(entries));
    }
    Deferred<void> deleteEntry(std::string id) override { return repository_.deleteEntry(std::move(id)); }

  private:
    DictionaryRepository repository_;
};

}  // namespace

// The adapter type stays inside this file; callers see only the interface pointer.
std::shared_ptr<SettingsDictionary> repositoryDictionary(DictionaryRepository repository) {
    return std::make_shared<RepositoryDictionary>(std::move(repository));
}

}  // namespace tellwick
