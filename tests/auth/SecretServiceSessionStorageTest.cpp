/*
 * Runs SecretServiceSessionStorage against a live Secret Service and cross-checks the results with
 * the secret-tool client. A round trip of save, replace, load and clear must leave at most one
 * item per account. A planted item that is not JSON must fail to decode without leaking its text,
 * and the next save must replace it. In a death-test child pointed at a private D-Bus session bus
 * with no Secret Service on it, every operation must fail with a detail that names the libsecret
 * call and a g-dbus-error-quark error.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "auth/linux/SecretServiceSessionStorage.h"

namespace tellwick {
namespace {

const char* kService = "com.tellwick.Tellwick.auth";

// Runs a shell command and returns its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose gives the command's exit status, and any nonzero status yields nullopt; that includes
    // grep -c exiting with 1 when it counts no lines.
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

// How many items another Secret Service client finds under the attributes.
int itemCount(const std::string& account) {
    // The pipeline counts the output lines that start with "[", and secret-tool's own error output
    // is discarded.
    const auto out = run(std::string("secret-tool search --all service ") + kService + " account " + account +
                         " 2>/dev/null | grep -c '^\\['");
    // A missing result falls back to 0: a zero count from grep makes run return nullopt, and so
    // does a failing secret-tool.
    return out ? std::atoi(out->c_str()) : 0;
}

TEST(SecretServiceSessionStorageTest, StoresReadsReplacesAndClearsOneItem) {
    SecretServiceSessionStorage storage(kService, "session");
    EXPECT_EQ(storage.load(), std::nullopt);
    EXPECT_NO_THROW(storage.clear());

    // The non-ASCII text and the fractional expiry check that strings and the double survive the
    // stored encoding exactly.
    const AuthSession first{"at-1 héllo", "rt-1", 60, "user@example.com"};
    const AuthSession second{"at-2", "rt-2", 787654321.123456, "ü@example.com"};
    storage.save(first);
    EXPECT_EQ(storage.load(), first);
    storage.save(second);
    EXPECT_EQ(storage.load(), second);
    // After two saves under account "session", another client sees a single item, so a save
    // replaces the item rather than adding one.
    EXPECT_EQ(itemCount("session"), 1);
    // A storage with a different account name finds nothing, so the account attribute keeps the
    // items apart.
    EXPECT_EQ(SecretServiceSessionStorage(kService, "other").load(), std::nullopt);

    storage.clear();
    EXPECT_EQ(storage.load(), std::nullopt);
    EXPECT_EQ(itemCount("session"), 0);
    EXPECT_NO_THROW(storage.clear());
}

TEST(SecretServiceSessionStorageTest, AnUnreadableItemFailsToLoadAndStaysUntilOverwritten) {
    // The item is planted under the same service and account attributes, with kService as its
    // xdg:schema; its secret text is not JSON.
    ASSERT_TRUE(
        run(std::string("printf %s 'not json secret-at' | secret-tool store --label=planted xdg:schema ") +
            kService + " service " + kService + " account planted"));
    SecretServiceSessionStorage storage(kService, "planted");
    try {
        storage.load();
        ADD_FAILURE() << "an unreadable item loaded";
    } catch (const SessionDecodeError& e) {
        // The decode error must not echo the planted secret text.
        EXPECT_EQ(std::string(e.what()).find("secret-at"), std::string::npos);
    }
    // A failed load leaves the unreadable item where it was; only the save below replaces it.
    EXPECT_EQ(itemCount("planted"), 1);
    const AuthSession session{"at", "rt", 1.5, "e@example.com"};
    storage.save(session);
    EXPECT_EQ(storage.load(), session);
    EXPECT_EQ(itemCount("planted"), 1);
    storage.clear();
}

// Starts a session bus on which nothing provides the Secret Service and points this process at it.
// Returns the bus's process id.
pid_t useBusWithoutSecretService() {
    const std::string config = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-services.conf";
    // The config gives a session bus that listens under /tmp, allows every name and message, and
    // lists no service directories, so nothing can be activated to answer for the Secret Service.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Both print options write to standard output: the address on the first line, then the pid.
    const auto info = run("dbus-daemon --config-file=" + config + " --fork --print-address=1 --print-pid=1");
    if (!info) return 0;
    const auto newline = info->find('\n');
    // The address is overwritten so that libsecret in this process connects to the new bus instead
    // of the keyring's.
    setenv("DBUS_SESSION_BUS_ADDRESS", info->substr(0, newline).c_str(), 1);
    // The pid is parsed from the text after the first newline; atol stops at the trailing newline.
    return static_cast<pid_t>(std::atol(info->c_str() + newline + 1));
}

void expectStorageError(const std::function<void()>& call, const std::string& detailPrefix) {
    try {
        call();
        ADD_FAILURE() << "no error for " << detailPrefix;
    } catch (const TWXError& e) {
        EXPECT_EQ(e.code, TWXError::Code::unexpected);
        EXPECT_EQ(e.userMessage, "Couldn't access your saved sign-in. Please sign in again.");
        // The death test shows only the child's standard error.
        if (e.debugDetail.rfind(detailPrefix, 0) != 0)
            std::fprintf(stderr, "detail: %s\n", e.debugDetail.c_str());
        EXPECT_EQ(e.debugDetail.rfind(detailPrefix, 0), 0u) << e.debugDetail;
    }
}

TEST(SecretServiceSessionStorageDeathTest, WithoutASecretServiceEveryOperationFails) {
    // A fresh process: this one's bus connection is already bound to the keyring's bus.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when the bus started and no expectation failed; the parent
    // checks only that exit code and accepts any standard error.
    EXPECT_EXIT(
        {
            const pid_t bus = useBusWithoutSecretService();
            if (bus > 0) {
                SecretServiceSessionStorage storage(kService, "session");
                expectStorageError(
                    [&] { storage.load(); },
                    "secret service load: secret_service_get failed (GError=g-dbus-error-quark 2: ");
                expectStorageError(
                    [&] {
                        storage.save(AuthSession{"a", "r", 1, "e"});
                    },
                    "secret service save: secret_password_store failed (GError=g-dbus-error-quark 2: ");
                expectStorageError(
                    [&] { storage.clear(); },
                    "secret service clear: secret_password_clear failed (GError=g-dbus-error-quark 2: ");
                // Stops the forked dbus-daemon so it does not outlive the child.
                kill(bus, SIGTERM);
            }
            std::exit(bus > 0 && !::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tellwick
