// The stand-in program as the run script starts it: flags, the state file, the CA file the app
// trusts, the code on its terminal, a clean stop.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "auth/linux/CurlSupabaseAuthAPI.h"
#include "foundation/ProxyConfig.h"
#include "foundation/ServiceFile.h"
#include "net/linux/CurlHttpTransport.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::ChildProcess;

std::optional<json> waitForState(const std::filesystem::path& path) {
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(path)) {
            std::ifstream in(path);
            return json::parse(in);
        }
        std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
}

// Its exit status, or 124 when it was still running after 10 s.
int exitStatus(const std::vector<std::string>& argv) {
    std::string command = "timeout 10";
    for (const auto& part : argv) command += " '" + part + "'";
    return WEXITSTATUS(std::system((command + " >/dev/null 2>&1").c_str()));
}

TEST(StandInProgramTest, StartsOnAGivenOrFreePortAndSignsInThroughItsCAFile) {
    testing::TempFolder folder;
    const auto statePath = folder / "state.json";
    // A link where the code's temporary file goes must not carry the code anywhere else.
    std::ofstream(folder / "elsewhere") << "untouched\n";
    std::filesystem::permissions(folder / "elsewhere", std::filesystem::perms(0644));
    std::filesystem::create_symlink(folder / "elsewhere", folder / "code.tmp");
    ChildProcess first({STAND_IN_SERVICE_PROGRAM, "--port", "0", "--ca-file", (folder / "ca.pem").string(),
                        "--code-file", (folder / "code").string(), "--state-file", statePath.string()});
    const auto state = waitForState(statePath);
    ASSERT_TRUE(state) << "no state file";
    const auto port = (*state)["port"].get<int>();
    EXPECT_GT(port, 0);
    EXPECT_EQ((*state)["hostPort"], "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ((*state)["caFile"], (folder / "ca.pem").string());
    EXPECT_EQ((*state)["pid"], first.pid());
    // The state file is a service file for the app, which then needs nothing in its preferences.
    const auto service = ServiceFile::read(statePath);
    EXPECT_EQ(ProxyConfig::load(*service).authBaseURL, "https://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(service->stringValue("trustedCAFile"), (folder / "ca.pem").string());

    CurlSupabaseAuthAPI api(
        std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn((*state)["caFile"].get<std::string>())),
        [] { return 1.8e9; },
        {.baseURL = "https://" + (*state)["hostPort"].get<std::string>(),
         .apiKey = "sb_publishable_x",
         .timeout = 5s});
    api.sendOTP("ann@example.com");
    std::string code;
    std::getline(std::ifstream(folder / "code") >> std::ws, code);
    EXPECT_EQ(api.verifyOTP("ann@example.com", code).email, "ann@example.com");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "code"));
    EXPECT_EQ(std::filesystem::status(folder / "code").permissions(), std::filesystem::perms(0600));
    std::string elsewhere;
    std::getline(std::ifstream(folder / "elsewhere"), elsewhere);
    EXPECT_EQ(elsewhere, "untouched");
    EXPECT_EQ(std::filesystem::status(folder / "elsewhere").permissions(), std::filesystem::perms(0644));

    // The port is taken: a second service on it cannot start.
    EXPECT_EQ(exitStatus({STAND_IN_SERVICE_PROGRAM, "--port", std::to_string(port), "--ca-file",
                          (folder / "ca2.pem").string()}),
              1);

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    const auto output = first.outputAtExit(10s);
    ASSERT_TRUE(output) << "it did not stop on SIGTERM";
    EXPECT_NE(output->find("stand-in service listening on 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos);
    EXPECT_NE(output->find("Sign-in code for ann@example.com: " + code + "\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(statePath)) << "the state file outlived the service";

    // Started again on the same port, with a new authority in the same CA file: a client that
    // reads the file then reaches it (a client reads its authority once, when it is made).
    ChildProcess again({STAND_IN_SERVICE_PROGRAM, "--port", std::to_string(port), "--ca-file",
                        (folder / "ca.pem").string(), "--state-file", statePath.string()});
    ASSERT_TRUE(waitForState(statePath));
    CurlSupabaseAuthAPI later(
        std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn((folder / "ca.pem").string())),
        [] { return 1.8e9; },
        {.baseURL = "https://127.0.0.1:" + std::to_string(port),
         .apiKey = "sb_publishable_x",
         .timeout = 5s});
    EXPECT_NO_THROW(later.sendOTP("ann@example.com"));
}

TEST(StandInProgramTest, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> rows = {
        {STAND_IN_SERVICE_PROGRAM},
        {STAND_IN_SERVICE_PROGRAM, "--port", "0"},
        {STAND_IN_SERVICE_PROGRAM, "--ca-file", "/tmp/x.pem", "--port", "70000"},
        {STAND_IN_SERVICE_PROGRAM, "--ca-file", "/tmp/x.pem", "--port"},
        {STAND_IN_SERVICE_PROGRAM, "--ca-file", "/tmp/x.pem", "--colour", "red"},
    };
    for (const auto& argv : rows) EXPECT_EQ(exitStatus(argv), 2) << argv.size();
}

}  // namespace
}  // namespace tellwick
