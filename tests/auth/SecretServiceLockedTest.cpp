/*
 * Checks that a locked default keyring collection surfaces as a storage error rather than as being
 * signed out. The test first saves a session so that an item exists, then locks the collection
 * through libsecret. It then runs load, clear and save in turn. Each call must throw a TWXError
 * with the unexpected code, the generic user message, and a debug detail that starts with that
 * operation's prefix.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "auth/linux/SecretServiceSessionStorage.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// Locks the default collection; locking never prompts.
bool lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        // secret_service_lock_sync returns how many objects it locked; with the single collection
        // passed in, 1 means it is now locked.
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
        g_list_free(objects);
        g_object_unref(collection);
    }
    // One error slot serves every call, but a call is made only after the previous one succeeded,
    // so at most one error is set and freed here.
    if (error) g_error_free(error);
    g_object_unref(service);
    return locked;
}

// Own executable (own keyring): the collection stays locked for the rest of the run.
TEST(SecretServiceLockedTest, ALockedCollectionIsAnErrorNotSignedOut) {
    SecretServiceSessionStorage storage("com.tellwick.Tellwick.auth", "session", 3s);
    storage.save(AuthSession{"at", "rt", 60, "user@example.com"});
    ASSERT_TRUE(lockDefaultCollection());

    struct Row {
        std::function<void()> call;
        std::string detailPrefix;
    };
    const Row rows[] = {
        {[&] { storage.load(); }, "secret service load: secret_service_search found the item locked"},
        {[&] { storage.clear(); }, "secret service clear: secret_password_clear left a locked item"},
        // Storing asks for the unlock prompt, which nobody answers here.
        {[&] {
             // The save row's prefix stops after the function name, so the rest of its detail is
             // left unchecked.
             storage.save(AuthSession{"a", "r", 1, "e"});
         },
         "secret service save: secret_password_store "},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << "a locked collection answered: " << row.detailPrefix;
        } catch (const TWXError& e) {
            EXPECT_EQ(e.code, TWXError::Code::unexpected);
            EXPECT_EQ(e.userMessage, "Couldn't access your saved sign-in. Please sign in again.");
            // rfind(prefix, 0) == 0 holds only when debugDetail begins with the row's prefix.
            EXPECT_EQ(e.debugDetail.rfind(row.detailPrefix, 0), 0u) << e.debugDetail;
        }
    }
}

}  // namespace
}  // namespace tellwick
