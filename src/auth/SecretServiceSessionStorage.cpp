/*
 * Keeps the session in the desktop secret service through libsecret. Each operation starts one
 * asynchronous call, then blocks the calling thread on a PrivateLoop whose timer cancels the call
 * after the configured timeout. Every failure is reported through storageError, and load makes two
 * more calls to tell a locked default collection from an absent item.
 */
#include "auth/SecretServiceSessionStorage.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

namespace tellwick {
namespace {

const SecretSchema* sessionSchema() {
    // Lookup, store and clear all match items by the same two string attributes; the entry with a
    // null name ends the list.
    static const SecretSchema schema = {"com.tellwick.Tellwick.auth",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SecretSchemaAttributeType(0)}}};
    return &schema;
}

// These deleters let unique_ptr release GLib errors, objects and secret values on every exit path,
// including throws.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string describe(const GError* error) {
    // Null stands for "no GError" so callers can pass the error through unchanged.
    if (!error) return "none";
    return fmt::format("{} {}: {}", g_quark_to_string(error->domain), error->code, error->message);
}

// Runs one asynchronous libsecret call to its end on a main context private to this thread, so
// the call can be given up after a timeout (its cancellable is cancelled) and never touches the
// application's main loop.
class PrivateLoop {
public:
    PrivateLoop() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        // Async calls started on this thread deliver their callbacks to the default context, so
        // pushing it routes them here; the destructor pops it on the same thread.
        g_main_context_push_thread_default(context_);
    }
    ~PrivateLoop() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateLoop(const PrivateLoop&) = delete;
    PrivateLoop& operator=(const PrivateLoop&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    static void ready(GObject*, GAsyncResult* result, gpointer self) {
        // The result is valid only during the callback, so a reference is kept; a non-null result
        // ends the wait loop.
        static_cast<PrivateLoop*>(self)->result_.reset(G_ASYNC_RESULT(g_object_ref(result)));
    }
    GAsyncReadyCallback callback() const { return &PrivateLoop::ready; }
    gpointer userData() { return this; }

    // Waits for the call's result; false when the timeout cancelled it first.
    bool wait(std::chrono::milliseconds timeout) {
        timedOut_ = false;
        // Resetting lets one loop serve several calls in turn, as load does with three.
        result_.reset();
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer,
            [](gpointer self) -> gboolean {
                auto* loop = static_cast<PrivateLoop*>(self);
                loop->timedOut_ = true;
                // A cancelled call still completes with an error result, so the loop below still
                // ends.
                g_cancellable_cancel(loop->cancellable_.get());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer, context_);
        while (!result_) g_main_context_iteration(context_, TRUE);
        // Removed so that a timer that has not fired cannot fire after the wait returns.
        g_source_destroy(timer);
        g_source_unref(timer);
        return !timedOut_;
    }
    GAsyncResult* result() const { return result_.get(); }

private:
    GMainContext* context_;
    ObjectPtr<GCancellable> cancellable_;
    ObjectPtr<GAsyncResult> result_;
    bool timedOut_ = false;
};

}  // namespace

SecretServiceSessionStorage::SecretServiceSessionStorage(std::string service, std::string account,
                                                         std::chrono::milliseconds timeout)
    : service_(std::move(service)), account_(std::move(account)), timeout_(timeout) {}

TWXError SecretServiceSessionStorage::storageError(const std::string& what, const std::string& gerror) {
    // Every storage failure shows the user the same sentence; only the detail names the step and
    // GError.
    return TWXError(TWXError::Code::unexpected, "Couldn't access your saved sign-in. Please sign in again.",
                    fmt::format("secret service {} (GError={})", what, gerror));
}

std::optional<AuthSession> SecretServiceSessionStorage::load() {
    PrivateLoop loop;
    secret_password_lookup(sessionSchema(), loop.cancellable(), loop.callback(), loop.userData(), "service",
                           service_.c_str(), "account", account_.c_str(), nullptr);
    const bool inTime = loop.wait(timeout_);
    GError* raw = nullptr;
    // Finish is called even after a timeout, to collect the cancelled call's result and error.
    ValuePtr value(secret_password_lookup_binary_finish(loop.result(), &raw));
    ErrorPtr error(raw);
    // The timeout is checked first, because a timed-out call also ends with a cancellation error.
    if (!inTime) throw storageError("load: secret_password_lookup timed out", describe(error.get()));
    if (error) throw storageError("load: secret_password_lookup failed", describe(error.get()));
    if (value) {
        const gchar* text = secret_value_get_text(value.get());
        // Null text means the item's content is not text.
        if (!text) throw storageError("load: unexpected secret item type", describe(nullptr));
        // A SessionDecodeError leaves the item stored.
        return decodeSession(text);
    }

    // A locked collection answers a lookup with nothing at all: tell it apart from "no session".
    secret_service_get(SECRET_SERVICE_NONE, loop.cancellable(), loop.callback(), loop.userData());
    const bool serviceInTime = loop.wait(timeout_);
    raw = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_finish(loop.result(), &raw));
    error.reset(raw);
    if (!serviceInTime || error) {
        throw storageError("load: secret_service_get failed", describe(error.get()));
    }
    secret_collection_for_alias(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                loop.cancellable(), loop.callback(), loop.userData());
    const bool aliasInTime = loop.wait(timeout_);
    raw = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(loop.result(), &raw));
    error.reset(raw);
    if (!aliasInTime || error) {
        throw storageError("load: secret_collection_for_alias failed", describe(error.get()));
    }
    // A null collection means no default alias exists, which counts as no session.
    if (collection && secret_collection_get_locked(collection.get())) {
        throw storageError("load: secret_password_lookup found the collection locked", describe(nullptr));
    }
    return std::nullopt;
}

void SecretServiceSessionStorage::save(const AuthSession& session) {
    // Encoding comes first, so a SessionEncodeError is thrown before the secret service is
    // contacted.
    const std::string stored = encodeSession(session);
    PrivateLoop loop;
    // The label is what a keyring manager lists; it names the item, never its content.
    secret_password_store(sessionSchema(), SECRET_COLLECTION_DEFAULT, service_.c_str(), stored.c_str(),
                          loop.cancellable(), loop.callback(), loop.userData(), "service", service_.c_str(),
                          "account", account_.c_str(), nullptr);
    const bool inTime = loop.wait(timeout_);
    GError* raw = nullptr;
    const bool stored_ok = secret_password_store_finish(loop.result(), &raw);
    ErrorPtr error(raw);
    if (!inTime) throw storageError("save: secret_password_store timed out", describe(error.get()));
    // A false result is a failure even when no GError is set.
    if (!stored_ok || error) throw storageError("save: secret_password_store failed", describe(error.get()));
}

void SecretServiceSessionStorage::clear() {
    PrivateLoop loop;
    secret_password_clear(sessionSchema(), loop.cancellable(), loop.callback(), loop.userData(), "service",
                          service_.c_str(), "account", account_.c_str(), nullptr);
    const bool inTime = loop.wait(timeout_);
    GError* raw = nullptr;
    secret_password_clear_finish(loop.result(), &raw);  // false without an error: nothing was stored
    ErrorPtr error(raw);
    if (!inTime) throw storageError("clear: secret_password_clear timed out", describe(error.get()));
    if (error) throw storageError("clear: secret_password_clear failed", describe(error.get()));
}

}  // namespace tellwick
