/*
 * Exercises JsonFileDefaultsStore against real files, mostly through the AppPreferences getters
 * and setters. It covers round trips and file mode, reading afresh on every lookup, and unusable
 * or unreadable files. It also covers symlinked files, two processes writing at once, the modes of
 * created folders, and how the standard path is chosen. Each fixture test gets its own folder from
 * mkdtemp, and TearDown removes that folder with everything under it, so tests never see each
 * other's files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/AppPreferences.h"
#include "foundation/JsonFileDefaultsStore.h"
#include "foundation/Log.h"

namespace tellwick {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class JsonFileDefaultsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer.
        // A null return means no folder was made, and the test stops.
        std::string pattern = (fs::path(::testing::TempDir()) / "tellwick-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The file sits two levels below the temporary folder, so the store has to create the
        // tellwick folder itself on first write.
        file_ = dir_ / "tellwick" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeRaw(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(JsonFileDefaultsStoreTest, RoundTripThroughTheFileKeepsTypesAndIsPrivate) {
    JsonFileDefaultsStore store(file_);
    EXPECT_FALSE(store.value("hotkey").has_value());  // no file yet
    AppPreferences::setHotkey(ModifierHotkey::leftOption, store);
    AppPreferences::setIndicatorShowsTranscript(false, store);
    AppPreferences::setLanguageHints({"ja", "中文"}, store);
    AppPreferences::setTranscriptRetention(true, store);

    // A second store on the same file sees every value with its type.
    JsonFileDefaultsStore other(file_);
    EXPECT_EQ(AppPreferences::hotkey(other), ModifierHotkey::leftOption);
    EXPECT_FALSE(AppPreferences::indicatorShowsTranscript(other));
    EXPECT_EQ(AppPreferences::languageHints(other), (std::vector<std::string>{"ja", "中文"}));
    EXPECT_TRUE(AppPreferences::transcriptRetention(other));
    // The raw file is plain JSON: the hotkey is stored by its name, booleans as booleans and hints
    // as an array of strings.
    EXPECT_EQ(json::parse(readRaw(file_)), (json{{"hotkey", "leftOption"},
                                                 {"indicatorShowsTranscript", false},
                                                 {"languageHints", {"ja", "中文"}},
                                                 {"transcriptRetention", true}}));

    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // The permission bits, masked to 0777, must be exactly 0600, which is owner read and write
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(JsonFileDefaultsStoreTest, ReadsAfreshEveryTime) {
    JsonFileDefaultsStore store(file_);
    // The store already exists when the file is written and then rewritten under it. Both reads
    // passing shows that values are read from disk on each lookup rather than kept from
    // construction.
    writeRaw(R"({"activationMode": "tapToToggle"})");
    EXPECT_EQ(AppPreferences::activationMode(store), HotkeyActivationMode::tapToToggle);
    writeRaw(R"({"activationMode": "holdToTalk", "transcriptRetention": true})");
    EXPECT_EQ(AppPreferences::activationMode(store), HotkeyActivationMode::holdToTalk);
    EXPECT_TRUE(AppPreferences::transcriptRetention(store));
}

TEST_F(JsonFileDefaultsStoreTest, AnUnusableFileReadsAsDefaultsAndIsKeptAsideOnTheNextWrite) {
    // Builds an object whose x member is depth empty arrays nested in one another. For depth 2, x
    // is [[]].
    const auto nested = [](std::size_t depth) {
        return "{\"hotkey\": \"leftOption\", \"x\": " + std::string(depth, '[') + std::string(depth, ']') +
               "}";
    };
    // Every entry must be refused as a whole, even those that begin with a valid hotkey. They are
    // truncated JSON, a top-level array, raw bytes, an empty file, and numbers out of double
    // range. The rest are nesting 100,000 or only 65 deep, and a string of 1 << 20 bytes.
    const std::vector<std::string> brokenFiles = {
        std::string("{\"hotkey\": \"leftOption\""),
        std::string("[\"hotkey\"]"),
        std::string("\xFF\xFE\x00garbage", 10),
        std::string(""),
        // Numbers no double holds.
        std::string("{\"hotkey\": \"leftOption\", \"transcriptRetention\": 1e400}"),
        std::string("{\"languageHints\": [\"en\", -1e999]}"),
        // Absurd nesting and size.
        nested(100'000),
        nested(65),
        "{\"hotkey\": \"leftOption\", \"x\": \"" + std::string(std::size_t{1} << 20, 'x') + "\"}",
    };
    // Names the copy kept aside for the broken file at index i. Index 0 gives
    // defaults.json.corrupt, index 1 gives defaults.json.corrupt-2 and index 2 gives
    // defaults.json.corrupt-3.
    const auto asideName = [&](std::size_t index) {
        auto aside = file_;
        aside += index == 0 ? std::string(".corrupt") : ".corrupt-" + std::to_string(index + 1);
        return aside;
    };
    for (std::size_t i = 0; i < brokenFiles.size(); ++i) {
        const std::string& broken = brokenFiles[i];
        writeRaw(broken);
        Log::Capture capture;
        JsonFileDefaultsStore store(file_);
        // An unusable file yields the built-in defaults: Right Command, hints zh and en, and the
        // transcript shown in the indicator.
        EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::rightCommand);
        EXPECT_EQ(AppPreferences::languageHints(store), (std::vector<std::string>{"zh", "en"}));
        EXPECT_TRUE(AppPreferences::indicatorShowsTranscript(store));
        // Reported once, not on every read.
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].level, spdlog::level::err);
        EXPECT_TRUE(capture.contains("Preferences file " + file_.string() + " is unusable"));

        // Writing over an unusable file first moves it aside under the next free corrupt name, and
        // the new value then reads back at once.
        AppPreferences::setHotkey(ModifierHotkey::rightOption, store);
        EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::rightOption);
        EXPECT_TRUE(capture.contains("kept it as " + asideName(i).string()));
    }
    // Each unusable file is kept: a later one never replaces an earlier one.
    for (std::size_t i = 0; i < brokenFiles.size(); ++i)
        EXPECT_EQ(readRaw(asideName(i)), brokenFiles[i]) << i;
}

TEST_F(JsonFileDefaultsStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string problem;
    };
    const Case cases[] = {
        // Opening a link to itself fails for every user, root included.
        {"link loop", [&] { fs::create_symlink(file_.filename(), file_); }, "cannot open"},
        // Read without blocking and refused: a FIFO would wait for a writer for ever.
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [&] { fs::create_directory(file_); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file_.parent_path());
        c.make();
        // symlink_status does not follow links, so the link-loop case records a symlink. The same
        // type afterwards shows the store replaced neither the link, the FIFO nor the folder.
        const auto type = fs::symlink_status(file_).type();
        {
            Log::Capture capture;
            JsonFileDefaultsStore store(file_);
            EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::rightCommand);
            EXPECT_TRUE(capture.contains(c.problem));
            AppPreferences::setHotkey(ModifierHotkey::rightOption, store);
            EXPECT_TRUE(capture.contains("Preference hotkey not saved"));
            EXPECT_EQ(fs::symlink_status(file_).type(), type);
        }
        fs::remove(file_);
    }

    if (::geteuid() == 0) return;  // root reads files without read permission
    writeRaw(R"({"hotkey": "leftOption"})");
    // With every permission bit cleared, the owner cannot open the file. The read therefore falls
    // back to defaults, and the write is refused rather than overwriting the saved Left Option.
    fs::permissions(file_, fs::perms::none);
    Log::Capture capture;
    JsonFileDefaultsStore store(file_);
    EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::rightCommand);
    AppPreferences::setHotkey(ModifierHotkey::rightOption, store);
    EXPECT_TRUE(capture.contains("Preference hotkey not saved"));
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    // Once permissions are restored, the same store reads Left Option, so the refused write left
    // the file's content untouched.
    EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::leftOption);
}

TEST_F(JsonFileDefaultsStoreTest, ALinkedFileIsWrittenThroughToItsTarget) {
    // As a dotfile manager keeps it: a relative link into another folder.
    const auto target = dir_ / "dotfiles" / "tellwick.json";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << R"({"hotkey": "leftOption"})";
    fs::create_directories(file_.parent_path());
    // The link target is relative to the link's own folder, so ../dotfiles resolves from
    // dir_/tellwick to dir_/dotfiles.
    fs::create_symlink(fs::path("..") / "dotfiles" / "tellwick.json", file_);

    JsonFileDefaultsStore store(file_);
    AppPreferences::setTranscriptRetention(true, store);
    EXPECT_TRUE(fs::is_symlink(file_));
    // The path is still a symlink after the write, and the target holds both the old hotkey and
    // the new key.
    EXPECT_EQ(json::parse(readRaw(target)), (json{{"hotkey", "leftOption"}, {"transcriptRetention", true}}));
    EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::leftOption);
    EXPECT_TRUE(AppPreferences::transcriptRetention(store));
}

TEST_F(JsonFileDefaultsStoreTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int keysEach = 60;
    const auto writeKeys = [&](const std::string& prefix) {
        JsonFileDefaultsStore store(file_);
        for (int i = 0; i < keysEach; ++i) store.setValue(prefix + std::to_string(i), i);
    };
    fs::create_directories(file_.parent_path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes its keys and leaves with _exit, which skips atexit handlers and stdio
    // flushing, so the child does not run the parent's exit handlers.
    if (child == 0) {
        writeKeys("child");
        ::_exit(0);
    }
    writeKeys("parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto written = json::parse(readRaw(file_));
    // 2 × 60 = 120 keys must be present, each holding its own index. A write that dropped the
    // other process's keys shows here as a wrong count or as -1.
    ASSERT_EQ(written.size(), 2u * keysEach);
    for (const std::string prefix : {"child", "parent"}) {
        for (int i = 0; i < keysEach; ++i) EXPECT_EQ(written.value(prefix + std::to_string(i), -1), i);
    }
}

// The preferences name the user's service and hotkey: the folders written for them are 0700
// whatever the umask lets through, and a folder that was already there (the user's ~/.config)
// keeps the mode its owner gave it.
TEST_F(JsonFileDefaultsStoreTest, TheFoldersItMakesArePrivateAndTheOnesThatExistedKeepTheirMode) {
    const auto config = dir_ / "home" / ".config";
    fs::create_directories(config);
    ASSERT_EQ(::chmod(config.c_str(), 0755), 0);
    // umask returns the previous mask, which is restored after the loop. With 022 a plainly
    // created folder would be 0755, so any 0700 below comes from the store and not from the mask.
    const ::mode_t umask = ::umask(022);
    for (const auto& file :
         {config / "tellwick" / "defaults.json", dir_ / "fresh" / ".config" / "tellwick" / "defaults.json"}) {
        JsonFileDefaultsStore store(file);
        AppPreferences::setHotkey(ModifierHotkey::leftOption, store);
        EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::leftOption) << file;
    }
    ::umask(umask);

    const std::pair<fs::path, unsigned> expected[] = {
        {config, 0755u},
        {config / "tellwick", 0700u},
        {dir_ / "fresh", 0700u},
        {dir_ / "fresh" / ".config", 0700u},
        {dir_ / "fresh" / ".config" / "tellwick", 0700u},
    };
    for (const auto& [path, mode] : expected) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, mode) << path;
    }
}

TEST(JsonFileDefaultsStorePathTest, StandardPath) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // XDG_CONFIG_HOME is used only when it is set, non-empty and absolute. Unset, empty or
    // relative falls back to home/.config.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/tellwick/defaults.json"},
        {nullptr, "/home/u", "/home/u/.config/tellwick/defaults.json"},
        {"", "/home/u", "/home/u/.config/tellwick/defaults.json"},
        {"relative/cfg", "/home/u", "/home/u/.config/tellwick/defaults.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonFileDefaultsStore::standardPath(c.xdg, c.home).string(), c.expected)
            << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace tellwick
