/*
 * Checks trustedAuthority, which reads the "trustedCAFile" preference from a DefaultsStore and
 * returns either the system certificate store or one PEM file trusted alone. Each case sets the
 * preference in a fresh InMemoryDefaultsStore. The call then either throws a TWXError with code
 * networkUnreachable and a fixed user message, or returns a result whose caFile is the path given
 * and whose caPem is that file's exact bytes. An unset or empty preference falls back to the
 * system store. Every path that cannot be read, every file without a PEM certificate and every
 * value that is not text is refused, not ignored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "app/qt/TrustedAuthority.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/TWXError.h"
#include "support/TempFolder.h"
#include "support/TestCertificateAuthority.h"

namespace tellwick {
namespace {

TEST(TrustedAuthorityTest, ThePreferenceChoosesTheAuthorityAndAnUnusableFileOrValueIsRefused) {
    testing::TempFolder folder;
    // Writes the text in binary mode so the bytes are exact, and returns the file's path. The
    // temporary stream closes at the end of the statement, so the file is complete before anything
    // reads it.
    const auto write = [&](const std::string& name, const std::string& text) {
        const auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const auto& authority = testing::TestCertificateAuthority::shared();
    const auto pem = authority.caFile();
    // A leading comment line and two authorities, to show that a file holding more than one
    // certificate is accepted whole.
    const auto bundle = write("bundle.pem", "# two authorities\n" + authority.caPem() +
                                                testing::TestCertificateAuthority::stranger().caPem());
    const auto empty = write("empty.pem", "");
    const auto notPem = write("notes.txt", "this is not a certificate\n");
    // PEM markers around a body that is no whole certificate, so the armour alone is not enough to
    // pass.
    const auto looksPem =
        write("broken.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    // The explicit length keeps every byte in the string, including the embedded zero.
    const auto der = write("ca.der", std::string("\x30\x82\x01\x0a\x02\x82\x01\x01\x00", 9));
    const auto keyOnly = write("key.pem", authority.loopbackIdentity().privateKeyPem);
    const auto fifo = (folder / "fifo.pem").string();
    // A FIFO with no writer would block a plain open for reading. This case expects a refusal, not
    // a hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::function<void(DefaultsStore&)> set;
        std::optional<std::string> trusted;  // the file trusted alone; nothing: the system store
        bool refused;
    };
    // Returns a setter that stores the given value under trustedCAFile, so cases can store text,
    // numbers, Booleans or arrays.
    const auto set = [](DefaultsValue value) {
        return [value](DefaultsStore& store) { store.setValue("trustedCAFile", value); };
    };
    const std::vector<Case> cases = {
        {"unset", [](DefaultsStore&) {}, std::nullopt, false},
        {"empty text", set(""), std::nullopt, false},
        {"a PEM authority", set(pem), pem, false},
        {"a PEM bundle", set(bundle), bundle, false},
        {"missing file", set(pem + ".gone"), std::nullopt, true},
        {"a folder", set(folder.path().string()), std::nullopt, true},
        {"a FIFO, which no one writes", set(fifo), std::nullopt, true},
        {"an empty file", set(empty), std::nullopt, true},
        {"a text file", set(notPem), std::nullopt, true},
        {"PEM armour around no certificate", set(looksPem), std::nullopt, true},
        {"DER", set(der), std::nullopt, true},
        {"a key and no certificate", set(keyOnly), std::nullopt, true},
        {"a number", set(42), std::nullopt, true},
        {"a Boolean", set(true), std::nullopt, true},
        {"a list of files", set(DefaultsValue::array({pem})), std::nullopt, true},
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
                EXPECT_EQ(error.userMessage,
                          "Tellwick can't read the certificate authority file set in its preferences "
                          "(\"trustedCAFile\"), so it won't connect to the service.");
                const auto stored = store.value("trustedCAFile");
                // The debug detail names the stored path when the value is text, and says it was
                // "not as text" otherwise.
                if (stored->is_string()) {
                    EXPECT_NE(error.debugDetail.find(stored->get<std::string>()), std::string::npos);
                } else {
                    EXPECT_NE(error.debugDetail.find("not as text"), std::string::npos);
                }
            }
            continue;
        }
        const auto trust = trustedAuthority(store);
        EXPECT_EQ(trust.usesSystemStore(), !c.trusted.has_value());
        if (c.trusted) {
            EXPECT_EQ(trust.caFile, *c.trusted);
            std::ifstream file(*c.trusted, std::ios::binary);
            // caPem has to be the whole file byte for byte, including the bundle's comment line.
            EXPECT_EQ(trust.caPem, std::string(std::istreambuf_iterator<char>(file), {}));
        }
    }
}

}  // namespace
}  // namespace tellwick
