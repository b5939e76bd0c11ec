#include "auth/linux/SecretServiceSessionStorage.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>
#include <optional>

#include "glib/GLibHandles.h"

namespace tellwick {
namespace {

const SecretSchema* sessionSchema() {
    static const SecretSchema schema = {"com.tellwick.Tellwick.auth",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SecretSchemaAttributeType(0)}}};
    return &schema;
}

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string describe(const GError* error) {
    if (!error) return "none";
    return fmt::format("{} {}: {}", g_quark_to_string(error->domain), error->code, error->message);
}

// Runs one asynchronous libsecret call to its end on a main context private to this thread, so
// the call can be given up after a timeout (its cancellable is cancelled) and never touches the
// application's main loop.
class PrivateLoop {
  public:
    static constexpr std::chrono::microseconds kCancelGrace{500000};

    PrivateLoop() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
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
        static_cast<PrivateLoop*>(self)->result_.reset(G_ASYNC_RESULT(g_object_ref(result)));
    }
    GAsyncReadyCallback callback() const { return &PrivateLoop::ready; }
    gpointer userData() { return this; }

    // Waits for the call's result; false when the timeout cancelled it first.
    bool wait(std::chrono::milliseconds timeout) {
        timedOut_ = false;
        result_.reset();
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer,
            [](gpointer self) -> gboolean {
                auto* loop = static_cast<PrivateLoop*>(self);
                loop->timedOut_ = true;
                g_cancellable_cancel(loop->cancellable_.get());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer, context_);
        while (!result_ && !timedOut_) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        if (result_) return true;
        // A cancelled call normally ends at once; some (an abandoned unlock prompt) never do. Give
        // it a moment, then leave it: its callback can only run on this context, which nobody will
        // iterate again.
        const gint64 deadline = g_get_monotonic_time() + kCancelGrace.count();
        while (!result_ && g_get_monotonic_time() < deadline) {
            if (!g_main_context_iteration(context_, FALSE)) g_usleep(1000);
        }
        return false;
    }
    GAsyncResult* result() const { return result_.get(); }

  private:
    GMainContext* context_;
    GRef<GCancellable> cancellable_;
    GRef<GAsyncResult> result_;
    bool timedOut_ = false;
};

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

TWXError storageError(std::string_view what, const GError* error) {
    return SecretServiceSessionStorage::storageError(std::string(what), describe(error));
}

// The items under the service and account, locked ones included; never prompts.
ItemList findItems(PrivateLoop& loop, const std::string& serviceName, const std::string& account,
                   std::chrono::milliseconds timeout, int flags, std::string_view step) {
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, loop.cancellable(), loop.callback(), loop.userData());
    if (!loop.wait(timeout))
        throw storageError(fmt::format("{}: secret_service_get timed out", step), nullptr);
    GError* raw = nullptr;
    GRef<SecretService> service(secret_service_get_finish(loop.result(), &raw));
    GErrorPtr error(raw);
    if (error) throw storageError(fmt::format("{}: secret_service_get failed", step), error.get());

    GHashTablePtr attributes(secret_attributes_build(sessionSchema(), "service", serviceName.c_str(),
                                                     "account", account.c_str(), nullptr));
    secret_service_search(service.get(), sessionSchema(), attributes.get(),
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), loop.cancellable(),
                          loop.callback(), loop.userData());
    if (!loop.wait(timeout))
        throw storageError(fmt::format("{}: secret_service_search timed out", step), nullptr);
    raw = nullptr;
    ItemList items(secret_service_search_finish(service.get(), loop.result(), &raw));
    error.reset(raw);
    if (error) throw storageError(fmt::format("{}: secret_service_search failed", step), error.get());
    return items;
}

}  // namespace

SecretServiceSessionStorage::SecretServiceSessionStorage(std::string service, std::string account,
                                                         std::chrono::milliseconds timeout)
    : service_(std::move(service)), account_(std::move(account)), timeout_(timeout) {}

TWXError SecretServiceSessionStorage::storageError(const std::string& what, const std::string& gerror) {
    return TWXError(TWXError::Code::unexpected, "Couldn't access your saved sign-in. Please sign in again.",
                    fmt::format("secret service {} (GError={})", what, gerror));
}

std::optional<AuthSession> SecretServiceSessionStorage::load() {
    // A search, not a password lookup: a lookup of a locked item starts an unlock prompt and then
    // answers "nothing" when the prompt goes away, which would look like "signed out". The search
    // reports locked items as such and never prompts.
    PrivateLoop loop;
    const auto items = findItems(loop, service_, account_, timeout_, SECRET_SEARCH_LOAD_SECRETS, "load");
    if (!items) return std::nullopt;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        // A locked item comes without its secret (its locked flag may be stale).
        ValuePtr value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
        if (!value) continue;
        const gchar* text = secret_value_get_text(value.get());
        if (!text) throw storageError("load: unexpected secret item type", describe(nullptr));
        return decodeSession(text);
    }
    throw storageError("load: secret_service_search found the item locked", describe(nullptr));
}

void SecretServiceSessionStorage::save(const AuthSession& session) {
    const std::string json = encodeSession(session);
    PrivateLoop loop;
    // The label is what a keyring manager lists; it names the item, never its content.
    secret_password_store(sessionSchema(), SECRET_COLLECTION_DEFAULT, service_.c_str(), json.c_str(),
                          loop.cancellable(), loop.callback(), loop.userData(), "service", service_.c_str(),
                          "account", account_.c_str(), nullptr);
    if (!loop.wait(timeout_)) throw storageError("save: secret_password_store timed out", describe(nullptr));
    GError* raw = nullptr;
    const bool stored = secret_password_store_finish(loop.result(), &raw);
    GErrorPtr error(raw);
    if (!stored || error) throw storageError("save: secret_password_store failed", describe(error.get()));
}

void SecretServiceSessionStorage::clear() {
    PrivateLoop loop;
    secret_password_clear(sessionSchema(), loop.cancellable(), loop.callback(), loop.userData(), "service",
                          service_.c_str(), "account", account_.c_str(), nullptr);
    if (!loop.wait(timeout_)) throw storageError("clear: secret_password_clear timed out", describe(nullptr));
    GError* raw = nullptr;
    secret_password_clear_finish(loop.result(), &raw);  // false without an error: nothing was stored
    GErrorPtr error(raw);
    if (error) throw storageError("clear: secret_password_clear failed", describe(error.get()));
    // A locked item is neither deleted nor reported: the signed-out user would come back at the
    // next launch. Look again.
    if (findItems(loop, service_, account_, timeout_, SECRET_SEARCH_NONE, "clear")) {
        throw storageError("clear: secret_password_clear left a locked item", describe(nullptr));
    }
}

}  // namespace tellwick
