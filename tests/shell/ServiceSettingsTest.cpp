/*
 * Checks how ServiceSettings::load turns preferences from an in-memory store, and optionally a
 * service file path, into either endpoints with a trust setting or a problem. Each table-driven
 * case gets a fresh store and a log capture, so the test can confirm that a successful load logs
 * nothing and a refusal logs its detail. For refusals, the first test also builds the refusing
 * auth, speech and cleanup clients from the problem and checks that each reports that same error.
 * The second test sets out when a service file is read instead of the preferences and how each
 * kind of bad file is refused.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/qt/RefusingServices.h"
#include "app/qt/ServiceSettings.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/Log.h"
#include "support/CleanupStreamReader.h"
#include "support/TempFolder.h"
#include "support/TestCertificateAuthority.h"

namespace tellwick {
namespace {

// Unusable settings never reach a client: they are logged at launch, and every service call then
// fails with the same error, which sign-in and the first dictation show.
TEST(ServiceSettingsTest, UnusableSettingsAreLoggedAndEveryServiceCallFailsWithThem) {
    // Cases that must load name this authority file as trustedCAFile; appending ".gone" gives a
    // path to a file that does not exist.
    const auto pem = testing::TestCertificateAuthority::shared().caFile();

    struct Case {
        std::string name;
        nlohmann::json prefs;
        // Nothing when the load must succeed; otherwise the error code the problem must carry.
        std::optional<TWXError::Code> problem;
    };
    // A missing authority file is expected to be refused as networkUnreachable, while a host
    // carrying a path and query is refused as unexpected.
    const std::vector<Case> cases = {
        {"none set", nlohmann::json::object(), std::nullopt},
        {"own service with its authority",
         {{"proxyHost", "127.0.0.1:8443"}, {"authHost", "127.0.0.1:8443"}, {"trustedCAFile", pem}},
         std::nullopt},
        {"authority file missing",
         {{"proxyHost", "127.0.0.1:8443"}, {"trustedCAFile", pem + ".gone"}},
         TWXError::Code::networkUnreachable},
        {"host that forms no URL", {{"proxyHost", "127.0.0.1:8443/evil?x="}}, TWXError::Code::unexpected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case keeps one case's preferences out of the next.
        InMemoryDefaultsStore store;
        for (const auto& [key, value] : c.prefs.items()) store.setValue(key, value);
        // The capture is opened before load so that any line load writes is collected.
        Log::Capture log;
        const auto settings = ServiceSettings::load(store);
        ASSERT_EQ(settings.problem.has_value(), c.problem.has_value());
        if (!c.problem) {
            ASSERT_TRUE(settings.endpoints.has_value());
            // value with a default gives "" for the "none set" case, so an unset preference must
            // leave caFile empty.
            EXPECT_EQ(settings.trust.caFile, c.prefs.value("trustedCAFile", ""));
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        EXPECT_EQ(settings.problem->code, *c.problem);
        EXPECT_FALSE(settings.endpoints.has_value());
        // The log line is the fixed prefix followed by the problem's debugDetail, unchanged.
        EXPECT_TRUE(log.hasLine(
            "app", "service settings unusable, nothing will connect: " + settings.problem->debugDetail));

        // Every refusing client is built from the same problem. The auth client throws it from
        // each call instead of contacting anything.
        RefusingAuthAPI auth(*settings.problem);
        EXPECT_THROW(auth.sendOTP("ana@example.org"), TWXError);
        EXPECT_THROW(auth.refresh("r"), TWXError);

        std::vector<ASREvent> events;
        // The recognizer reports through its callback rather than by throwing.
        RefusingSpeechRecognizer recognizer(*settings.problem,
                                            [&](ASREvent event) { events.push_back(event); });
        // Events are checked as soon as start returns, so the single Error event must already have
        // been delivered by then, tagged with the session start returned.
        const auto session = recognizer.start({"en"}, {});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].session, session);
        ASSERT_TRUE(std::holds_alternative<ASREvent::Error>(events[0].value));
        EXPECT_EQ(std::get<ASREvent::Error>(events[0].value).error, *settings.problem);

        RefusingCleanupClient cleanup(*settings.problem);
        // Draining the refusing cleanup client must yield exactly one Error event carrying the
        // problem; the empty second read marks the end of the stream.
        auto stream = testing::readStream(cleanup, CleanupRequestBody{});
        const auto first = stream.next();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, CleanupEvent{CleanupEvent::Error{*settings.problem}});
        EXPECT_FALSE(stream.next().has_value());
    }
}

// The preferences win whenever they name a service; only then is the service file ignored. The
// file is outside input and is checked like the preferences' service keys, with its own message.
TEST(ServiceSettingsTest, AServiceFileServesWhenThePreferencesNameNoService) {
    testing::TempFolder folder;
    const auto pem = testing::TestCertificateAuthority::shared().caFile();
    // Writes text to a file in the temporary folder and returns its path. The ofstream temporary
    // is closed at the end of its statement, so the file is complete before the path is used.
    const auto write = [&](const std::string& name, const std::string& text) {
        const auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    // A usable service file. Its extra "pid" key must not stop it from loading, since the cases
    // that use this file succeed.
    const nlohmann::json standIn = {
        {"proxyHost", "127.0.0.1:7443"}, {"authHost", "127.0.0.1:7443"}, {"trustedCAFile", pem}, {"pid", 42}};
    const auto good = write("service.json", standIn.dump());
    // The userMessage every refusal of the file must show, whatever the reason.
    const std::string fileMessage =
        "Tellwick can't use the service file named by TELLWICK_SERVICE_FILE, so it won't connect to the "
        "service.";

    struct Case {
        std::string name;
        nlohmann::json prefs;
        std::optional<std::string> serviceFile;
        // The expected proxyHost of a successful load, so that an empty value marks a refusal.
        std::optional<std::string> proxyHost;  // nothing: refused
        std::string caFile;
        std::string detail;  // part of the refusal's log detail
    };
    // "Build settings" means whatever ProxyConfig::load gives from an empty store. A lone
    // trustedCAFile does not name a service, so the file still wins over it, while authHost alone
    // does name one. A string of 70000 characters pushes the file past 65536 bytes. The not-PEM
    // case points trustedCAFile at the JSON file written above.
    const std::vector<Case> cases = {
        {"no file: the build settings", nlohmann::json::object(), std::nullopt,
         ProxyConfig::load(InMemoryDefaultsStore()).proxyHost, "", ""},
        {"the file when the preferences name no service",
         {{"hotkey", "rightOption"}},
         good,
         "127.0.0.1:7443",
         pem,
         ""},
        {"the file over a lone authority preference",
         {{"trustedCAFile", "/nowhere.pem"}},
         good,
         "127.0.0.1:7443",
         pem,
         ""},
        {"the preferences' own service wins",
         {{"authHost", "auth.example.org"}},
         good,
         ProxyConfig::load(InMemoryDefaultsStore()).proxyHost,
         "",
         ""},
        {"an empty variable is no file", nlohmann::json::object(), std::string(),
         ProxyConfig::load(InMemoryDefaultsStore()).proxyHost, "", ""},
        {"a missing file", nlohmann::json::object(), good + ".gone", std::nullopt, "", "no such file"},
        {"a relative path", nlohmann::json::object(), std::string("service.json"), std::nullopt, "",
         "not an absolute path"},
        {"a folder", nlohmann::json::object(), folder.path().string(), std::nullopt, "",
         "not a regular file"},
        {"not JSON", nlohmann::json::object(), write("broken.json", "{\"proxyHost\": "), std::nullopt, "",
         "not JSON"},
        {"not an object", nlohmann::json::object(), write("list.json", "[\"127.0.0.1:7443\"]"), std::nullopt,
         "", "not a JSON object"},
        {"too large", nlohmann::json::object(),
         write("large.json",
               nlohmann::json{{"proxyHost", "a.example"}, {"x", std::string(70000, 'x')}}.dump()),
         std::nullopt, "", "larger than 64 KiB"},
        {"a host that forms no URL", nlohmann::json::object(),
         write("evil.json",
               nlohmann::json{{"proxyHost", "127.0.0.1:1/x?"}, {"authHost", "127.0.0.1:1"}}.dump()),
         std::nullopt, "", "proxyHost refused"},
        {"a host that is not text", nlohmann::json::object(),
         write("number.json", nlohmann::json{{"proxyHost", 7443}}.dump()), std::nullopt, "", "not as text"},
        {"an authority that is not PEM", nlohmann::json::object(),
         write("notpem.json",
               nlohmann::json{
                   {"proxyHost", "127.0.0.1:1"}, {"authHost", "127.0.0.1:1"}, {"trustedCAFile", good}}
                   .dump()),
         std::nullopt, "", "no PEM certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryDefaultsStore store;
        for (const auto& [key, value] : c.prefs.items()) store.setValue(key, value);
        Log::Capture log;
        // An unset service file becomes nullptr. The empty-string case passes "" instead, which
        // must also be treated as no file.
        const auto settings = ServiceSettings::load(store, c.serviceFile ? c.serviceFile->c_str() : nullptr);
        if (c.proxyHost) {
            // gtest evaluates the streamed message only when the assertion fails, so problem is
            // dereferenced only when it holds a value.
            ASSERT_FALSE(settings.problem.has_value()) << settings.problem->debugDetail;
            EXPECT_EQ(settings.endpoints->proxyHost, *c.proxyHost);
            EXPECT_EQ(settings.trust.caFile, c.caFile);
            continue;
        }
        ASSERT_TRUE(settings.problem.has_value());
        EXPECT_FALSE(settings.endpoints.has_value());
        EXPECT_EQ(settings.problem->userMessage, fileMessage);
        // The detail is expected to name the variable and the path, followed by ": " and then the
        // reason, such as "no such file".
        EXPECT_NE(settings.problem->debugDetail.find("TELLWICK_SERVICE_FILE " + *c.serviceFile + ": "),
                  std::string::npos)
            << settings.problem->debugDetail;
        EXPECT_NE(settings.problem->debugDetail.find(c.detail), std::string::npos)
            << settings.problem->debugDetail;
        // A bad file is logged with the same prefix as bad preferences.
        EXPECT_TRUE(log.hasLine(
            "app", "service settings unusable, nothing will connect: " + settings.problem->debugDetail));
    }
}

}  // namespace
}  // namespace tellwick
