#include "injector/linux/DefaultContextHold.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace tellwick {

struct DefaultContextHold::Park {
    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false;  // the loop is waiting inside our source
    bool over = false;    // the hold has ended, or never needed the loop to park
};

namespace {

using ParkRef = std::shared_ptr<DefaultContextHold::Park>;

gboolean parkLoop(gpointer data) {
    auto& park = **static_cast<ParkRef*>(data);
    std::unique_lock lock(park.mutex);
    if (park.over) return G_SOURCE_REMOVE;
    park.parked = true;
    park.changed.notify_all();
    park.changed.wait(lock, [&] { return park.over; });
    return G_SOURCE_REMOVE;
}

void dropParkRef(gpointer data) {
    std::unique_ptr<ParkRef> owned(static_cast<ParkRef*>(data));
}

}  // namespace

DefaultContextHold::DefaultContextHold(std::chrono::milliseconds patience)
    : context_(g_main_context_default()) {
    if (g_main_context_acquire(context_)) {
        owned_ = held_ = true;
        return;
    }
    park_ = std::make_shared<Park>();
    auto ref = std::make_unique<ParkRef>(park_);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, parkLoop, ref.release(), dropParkRef);
    g_source_attach(source, context_);  // wakes the loop up
    g_source_unref(source);

    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::unique_lock lock(park_->mutex);
    while (!park_->parked) {
        // The loop may have stopped running the context since: then it is ours to take. It cannot
        // be parked meanwhile, as parking happens only while it owns the context.
        lock.unlock();
        const bool acquired = g_main_context_acquire(context_);
        lock.lock();
        if (acquired) {
            owned_ = held_ = true;
            park_->over = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            park_->over = true;
            return;
        }
        park_->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    held_ = true;
}

DefaultContextHold::~DefaultContextHold() {
    if (owned_) g_main_context_release(context_);
    if (park_) {
        std::lock_guard lock(park_->mutex);
        park_->over = true;
        park_->changed.notify_all();
    }
}

}  // namespace tellwick
