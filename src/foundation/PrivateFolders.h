#pragma once

#include <filesystem>
#include <system_error>

namespace tellwick {

// Makes `folder` and every missing folder above it, each one private to the user (mode 0700): they
// hold the user's preferences and dictation history, which no other local user may list. Folders
// that already exist are left exactly as they are (a user's ~/.config keeps its mode). Several
// processes may make the same chain at once. The error when a folder cannot be made, or when
// `folder` exists but is not a folder; none otherwise.
std::error_code createPrivateFolders(const std::filesystem::path& folder);

}  // namespace tellwick
