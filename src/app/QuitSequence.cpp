#include "app/QuitSequence.h"

#include <chrono>
#include <utility>

#include "foundation/Log.h"

namespace tellwick {

QuitSequence::QuitSequence(ProcessExit& exit, const AppComponents& components)
    : exit_(exit), components_(components) {}

void QuitSequence::quit() {
    finishBeforeEnd();
    Log::flushAll();
    exit_.exitNow();
}

void QuitSequence::finishBeforeEnd() {
    finishStoreWrites();
    if (components_.factory) components_.factory->finishBeforeEnd();
}

void QuitSequence::importStarted(std::shared_ptr<const ImportProgress> progress) {
    std::erase_if(imports_, [](const auto& import) {
        const auto alive = import.lock();
        return !alive || alive->hasEnded();
    });
    imports_.push_back(std::move(progress));
}

void QuitSequence::finishStoreWrites() {
    // The store's promise is to run everything submitted; an end that skipped the queue would drop
    // the last dictation's log row or a dictionary edit, or an import's save already queued.
    // Bounded: a wedged disk must not hold the quit for ever. The bound is on the factory's clock,
    // so how long the writes may take is decided by it, not by how busy the machine is.
    constexpr auto bound = std::chrono::seconds(2);
    const auto& store = components_.store;
    const auto& factory = components_.factory;
    if (store && factory && !store->waitForQueued(bound, *factory->quitClock()))
        Log::store().error("the store's queued writes did not finish within 2 s of quitting");
    // What was not done by now never will be: say so, rather than lose it silently.
    for (const auto& import : imports_) {
        if (const auto progress = import.lock(); progress && !progress->hasEnded())
            Log::store().error("quitting cut short {}", progress->cutShortDescription());
    }
}

}  // namespace tellwick
