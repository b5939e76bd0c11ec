/*
 * Reads the sound server's default source by running a private PulseAudio main loop until a small
 * state machine in Query reaches done or the time budget runs out. onState asks for the server
 * info once the context is ready. onServer asks for that named source's info. onSource records the
 * name and whether the source is a sink's monitor, and finishes at the end of the list. All three
 * callbacks share one Query through userdata, so it must outlive the loop. Pending operations are
 * released and the state callback is cleared before the context is disconnected and freed.
 */
#include "permissions/linux/PulseDefaultSource.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <memory>
#include <string>

namespace tellwick {

namespace {

// These deleters let unique_ptr release the loop, the context and the operations on every early
// return.
struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextUnref {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct OperationUnref {
    void operator()(pa_operation* o) const {
        // A running operation is cancelled first, so its callback is not called later with a Query
        // that is going away.
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
        pa_operation_unref(o);
    }
};

// The conversation with the server, advanced by the main loop's callbacks.
struct Query {
    // Steps only move forward. onState checks for connecting, so a second READY cannot send a
    // second server request.
    enum class Step { connecting, askingServer, askingSource, done } step = Step::connecting;
    // Each one is released only after the loop, never from inside its own callback.
    std::unique_ptr<pa_operation, OperationUnref> serverRequest;
    std::unique_ptr<pa_operation, OperationUnref> sourceRequest;
    std::string defaultSource;
    std::optional<DefaultSource> result;

    void finish() { step = Step::done; }
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& query = *static_cast<Query*>(userdata);
    if (info) {
        // info is null on the last call. eol is positive at the end of the list and negative on
        // error, and either one finishes the query while keeping any result already set.
        query.result = DefaultSource{query.defaultSource, info->monitor_of_sink != PA_INVALID_INDEX};
        return;
    }
    if (eol != 0) query.finish();
}

void onServer(pa_context* context, const pa_server_info* info, void* userdata) {
    auto& query = *static_cast<Query*>(userdata);
    // Missing server info or an empty default source name ends the query with no result.
    if (!info || !info->default_source_name || !*info->default_source_name) {
        query.finish();
        return;
    }
    query.defaultSource = info->default_source_name;
    query.step = Query::Step::askingSource;
    query.sourceRequest.reset(
        pa_context_get_source_info_by_name(context, query.defaultSource.c_str(), onSource, &query));
    // When the request fails, sourceRequest stays null and no callback will come, so the query is
    // finished here to stop the loop.
    if (!query.sourceRequest) query.finish();
}

void onState(pa_context* context, void* userdata) {
    auto& query = *static_cast<Query*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (query.step != Query::Step::connecting) return;
            query.step = Query::Step::askingServer;
            query.serverRequest.reset(pa_context_get_server_info(context, onServer, &query));
            if (!query.serverRequest) query.finish();
            return;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // A lost connection discards any result already recorded, so a half-finished query
            // yields nothing.
            query.result.reset();
            query.finish();
            return;
        default:
            return;
    }
}

}  // namespace

std::optional<DefaultSource> readDefaultSource(std::chrono::milliseconds budget) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget;

    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) return std::nullopt;
    Query query;
    // Declared after loop and query, so it is destroyed first: the context is disconnected while
    // its main loop still exists.
    std::unique_ptr<pa_context, ContextUnref> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Tellwick permission check"));
    if (!context) return std::nullopt;
    pa_context_set_state_callback(context.get(), onState, &query);
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;

    // answered stays true only when the loop ends because the query reached done.
    bool answered = true;
    while (query.step != Query::Step::done) {
        // The time left is worked out again on each turn and passed to prepare as its poll timeout
        // in microseconds. For example, a 500 ms budget with 120 ms used gives 380000. A value of
        // zero or less, or any loop failure, stops with no answer.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0 || pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0) {
            answered = false;
            break;
        }
    }
    // Operations are released after the loop. The state callback is then cleared, so the
    // disconnect done by the context's deleter does not run onState on the Query.
    query.sourceRequest.reset();
    query.serverRequest.reset();
    pa_context_set_state_callback(context.get(), nullptr, nullptr);
    if (!answered) return std::nullopt;
    return query.result;
}

}  // namespace tellwick
