#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/qt/TrustedAuthority.h"
#include "foundation/AppPreferences.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/TWXError.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

TEST(TrustedAuthorityTest, ThePreferenceChoosesTheAuthorityAndAnUnusableFileIsRefused) {
    testing::TempFolder folder;
    const auto pem = (folder / "proxy-ca.pem").string();
    std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const auto empty = (folder / "empty.pem").string();
    std::ofstream{empty};

    struct Case {
        std::string name;
        std::function<void(DefaultsStore&)> set;
        std::optional<std::string> trusted;  // the file trusted alone; nothing: the system store
        bool refused;
    };
    const std::vector<Case> cases = {
        {"unset", [](DefaultsStore&) {}, std::nullopt, false},
        {"empty text", [](DefaultsStore& s) { s.setValue("trustedCAFile", ""); }, std::nullopt, false},
        {"a readable file", [&](DefaultsStore& s) { s.setValue("trustedCAFile", pem); }, pem, false},
        {"missing file", [&](DefaultsStore& s) { s.setValue("trustedCAFile", pem + ".gone"); }, std::nullopt,
         true},
        {"a folder", [&](DefaultsStore& s) { s.setValue("trustedCAFile", folder.path().string()); },
         std::nullopt, true},
        {"an empty file", [&](DefaultsStore& s) { s.setValue("trustedCAFile", empty); }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryDefaultsStore store;
        c.set(store);
        if (c.refused) {
            try {
                trustedAuthority(store);
                ADD_FAILURE() << "accepted";
            } catch (const TWXError& error) {
                EXPECT_EQ(error.code, TWXError::Code::networkUnreachable);
                EXPECT_NE(error.userMessage.find("trustedCAFile"), std::string::npos);
                EXPECT_NE(error.debugDetail.find(*AppPreferences::trustedCAFile(store)), std::string::npos);
            }
            continue;
        }
        const auto trust = trustedAuthority(store);
        EXPECT_EQ(trust.usesSystemStore(), !c.trusted.has_value());
        if (c.trusted) {
            EXPECT_EQ(trust.caFile, *c.trusted);
        }
    }
}

}  // namespace
}  // namespace tellwick
