/*
 * Loads the store's dictionary off the main thread and applies it back through the cache's weak
 * reference, replacing the bias terms, the entries and the snapper together. clear empties all
 * three, and snap returns its input whenever no snapper is held.
 */
#include "app/DictionaryCache.h"

#include <utility>

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "store/DictionaryTerms.h"

namespace tellwick {

DictionaryCache::DictionaryCache(MainExecutor& main, BackgroundRunner& background)
    : main_(main), background_(background) {}

void DictionaryCache::reloadDictionary(const LocalStore& store) {
    struct Loaded {
        std::vector<DictionaryEntry> entries;
        std::vector<std::string> terms;
        std::shared_ptr<const DictionarySnapper> snapper;
    };
    // weak_from_this needs the cache to be owned by a shared_ptr, and the loaded result reaches
    // the cache only through that weak reference.
    runOffMain(
        background_, BackgroundRunner::Priority::userInitiated, main_, weak_from_this(),
        store.dictionary().all(),
        [](std::vector<DictionaryEntry> entries) {
            Loaded loaded;
            loaded.entries = std::move(entries);
            loaded.terms = DictionaryTerms::biasTerms(loaded.entries);
            // Built here, once per load: compiling a large dictionary's patterns is the costly part.
            loaded.snapper = std::make_shared<const DictionarySnapper>(loaded.entries);
            return loaded;
        },
        [](DictionaryCache& self, Outcome<Loaded> outcome) {
            // On failure, what was held before stays in use; only a successful load replaces it.
            if (!outcome.ok()) {
                Log::store().error("dictionary load failed: {}", describeFailure(outcome.error()));
                return;
            }
            Loaded& loaded = outcome.value();
            self.terms_ = std::move(loaded.terms);
            self.entries_ = std::move(loaded.entries);
            self.snapper_ = std::move(loaded.snapper);
            Log::store().info("dictionary loaded: {} bias terms", self.terms_.size());
        });
}

void DictionaryCache::clear() {
    terms_.clear();
    entries_.clear();
    snapper_.reset();
}

std::string DictionaryCache::snap(std::string text) const {
    // There is no snapper before the first successful load or after clear, so the text comes back
    // unchanged.
    return snapper_ ? snapper_->snap(text) : text;
}

}  // namespace tellwick
