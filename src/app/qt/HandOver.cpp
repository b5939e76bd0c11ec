/*
 * Finds and signals an already running copy without any Qt. fileStem reduces a display name to a
 * file name, privateFolder vets the runtime folder, and tellListeningCopy joins the two into a
 * socket path, connects without blocking and sends the single line.
 */
#include "app/qt/HandOver.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "foundation/UniqueFd.h"

namespace tellwick::handover {

// Worked cases: ":10", ":10.0" and "unix:10.0" all give "tellwick-display-10". "box:3.1" gives
// "tellwick-display-box-3". No display gives "tellwick".
std::string fileStem(const std::optional<std::string>& display) {
    if (!display) return "tellwick";
    std::string host;
    std::string number = *display;
    if (const auto colon = display->rfind(':'); colon != std::string::npos) {
        host = display->substr(0, colon);
        number = display->substr(colon + 1);
    }
    if (const auto dot = number.find('.'); dot != std::string::npos) number.erase(dot);
    if (host == "unix") host.clear();
    std::string stem = "tellwick-display-" + (host.empty() ? number : host + "-" + number);
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_';
        // Any other byte, for example '/', becomes '_', so the stem stays one plain file name
        // inside the folder.
        if (!plain) c = '_';
    }
    // A socket's whole path must stay within 107 bytes.
    stem.resize(std::min<std::size_t>(stem.size(), 48));
    return stem;
}

namespace {

// lstat does not follow a symlink, so a link to a directory fails S_ISDIR. The folder must be
// absolute, owned by the effective user, and have no group or other permission bits.
bool privateFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && folder.front() == '/' && ::lstat(folder.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool tellListeningCopy(const std::string& folder, const std::optional<std::string>& display) {
    if (!privateFolder(folder)) return false;
    const std::string path = folder + "/" + fileStem(display) + ".socket";
    sockaddr_un address{};
    // Needs room for the terminating NUL, which the memcpy below copies along with the path.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking: a copy too busy to take connections is left to the full start, which waits
    // for it a bounded while and says so when it does not answer.
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return false;
    // A missing socket, a refused connection or a connect still in progress on the non-blocking
    // socket all give false.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    // sizeof counts the trailing NUL, so one is subtracted: "show\n" sends 5 bytes.
    const std::size_t length = sizeof kAnotherStartLine - 1;
    // MSG_NOSIGNAL turns a peer that has gone into an error rather than SIGPIPE. A short send
    // counts as not handed over.
    return ::send(socket.get(), kAnotherStartLine, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

}  // namespace tellwick::handover
