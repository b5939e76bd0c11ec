#include "settings/SettingsDictionary.h"

namespace tellwick {
namespace {

// The repository's one-write batch where it has one; otherwise every save is queued at once, in
// order, and the answers are collected by whoever waits.
template <typename Repository>
std::future<std::vector<std::exception_ptr>> saveBatch(const Repository& repository,
                                                       std::vector<DictionaryEntry> entries) {
    if constexpr (requires { repository.saveEach(std::move(entries)); }) {
        return repository.saveEach(std::move(entries));
    } else {
        auto saves = std::make_shared<std::vector<std::future<void>>>();
        saves->reserve(entries.size());
        for (auto& entry : entries) saves->push_back(repository.save(std::move(entry)));
        return std::async(std::launch::deferred, [saves] {
            std::vector<std::exception_ptr> errors;
            errors.reserve(saves->size());
            for (auto& save : *saves) {
                try {
                    save.get();
                    errors.emplace_back();
                } catch (...) {
                    errors.push_back(std::current_exception());
                }
            }
            return errors;
        });
    }
}

class RepositoryDictionary final : public SettingsDictionary {
  public:
    explicit RepositoryDictionary(DictionaryRepository repository) : repository_(std::move(repository)) {}

    std::future<std::vector<DictionaryEntry>> all() override { return repository_.all(); }
    std::future<void> save(DictionaryEntry entry) override { return repository_.save(std::move(entry)); }
    std::future<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> entries) override {
        return saveBatch(repository_, std::move(entries));
    }
    std::future<void> deleteEntry(std::string id) override { return repository_.deleteEntry(std::move(id)); }

  private:
    DictionaryRepository repository_;
};

}  // namespace

std::shared_ptr<SettingsDictionary> repositoryDictionary(DictionaryRepository repository) {
    return std::make_shared<RepositoryDictionary>(std::move(repository));
}

}  // namespace tellwick
