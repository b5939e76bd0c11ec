#include <gtest/gtest.h>

#include <fstream>

#include "app/qt/RefusingServices.h"
#include "app/qt/ServiceSettings.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/Log.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

// Unusable settings never reach a client: they are logged at launch, and every service call then
// fails with the same error, which sign-in and the first dictation show.
TEST(ServiceSettingsTest, UnusableSettingsAreLoggedAndEveryServiceCallFailsWithThem) {
    testing::TempFolder folder;
    const auto pem = (folder / "ca.pem").string();
    std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";

    struct Case {
        std::string name;
        nlohmann::json prefs;
        std::optional<TWXError::Code> problem;
    };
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
        InMemoryDefaultsStore store;
        for (const auto& [key, value] : c.prefs.items()) store.setValue(key, value);
        Log::Capture log;
        const auto settings = ServiceSettings::load(store);
        ASSERT_EQ(settings.problem.has_value(), c.problem.has_value());
        if (!c.problem) {
            ASSERT_TRUE(settings.endpoints.has_value());
            EXPECT_EQ(settings.trust.caFile, c.prefs.value("trustedCAFile", ""));
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        EXPECT_EQ(settings.problem->code, *c.problem);
        EXPECT_FALSE(settings.endpoints.has_value());
        EXPECT_TRUE(log.hasLine(
            "app", "service settings unusable, nothing will connect: " + settings.problem->debugDetail));

        RefusingAuthAPI auth(*settings.problem);
        EXPECT_THROW(auth.sendOTP("ana@example.org"), TWXError);
        EXPECT_THROW(auth.refresh("r"), TWXError);

        std::vector<ASREvent> events;
        RefusingSpeechRecognizer recognizer(*settings.problem,
                                            [&](ASREvent event) { events.push_back(event); });
        const auto session = recognizer.start({"en"}, {});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].session, session);
        ASSERT_TRUE(std::holds_alternative<ASREvent::Error>(events[0].value));
        EXPECT_EQ(std::get<ASREvent::Error>(events[0].value).error, *settings.problem);

        RefusingCleanupClient cleanup(*settings.problem);
        auto stream = cleanup.stream(CleanupRequestBody{});
        const auto first = stream.next();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, CleanupEvent{CleanupEvent::Error{*settings.problem}});
        EXPECT_FALSE(stream.next().has_value());
    }
}

}  // namespace
}  // namespace tellwick
