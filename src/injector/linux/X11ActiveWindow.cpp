/*
 * Names the frontmost X11 window and its application. query trusts _NET_ACTIVE_WINDOW only while
 * that window exists, otherwise walks up from the input focus to a client window, then reads
 * _NET_WM_PID and WM_CLASS, falling back to the /proc executable name. Each request's result is
 * used only after syncSucceeded passes.
 */
#include "injector/linux/X11ActiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <memory>

namespace tellwick {

namespace {

// Reads the first 32-bit item of property `name` of the requested type, or nullopt when it is
// missing, of another format, or the request failed; Xlib hands format-32 items back as longs.
std::optional<unsigned long> cardinalProperty(X11Display& x, Window w, const char* name, Atom type) {
    Display* d = x.get();
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actualType,
                                          &format, &count, &after, &raw);
    std::unique_ptr<unsigned char, X11Free> data(raw);
    if (status != Success || !x.syncSucceeded() || !data || count < 1 || format != 32) return std::nullopt;
    return *reinterpret_cast<unsigned long*>(data.get());
}

// Asks for zero bytes: only the type comes back, and actualType stays 0 (None) when the property
// is absent.
bool hasProperty(X11Display& x, Window w, const char* name) {
    Display* d = x.get();
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 0, False, AnyPropertyType, &actualType, &format,
                       &count, &after, &raw);
    std::unique_ptr<unsigned char, X11Free> data(raw);
    return x.syncSucceeded() && actualType != 0;
}

// The client window at or above `w` (the one carrying WM_STATE, or the top-level below root).
Window clientWindowOf(X11Display& x, Window w) {
    Display* d = x.get();
    const Window root = DefaultRootWindow(d);
    // Bounded at 64 ancestors; running out, or reaching root or window 0, gives 0.
    for (int depth = 0; w != 0 && w != root && depth < 64; ++depth) {
        if (hasProperty(x, w, "WM_STATE")) return w;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        const Status ok = XQueryTree(d, w, &rootReturn, &parent, &children, &n);
        std::unique_ptr<Window, X11Free> owned(children);
        if (!ok || !x.syncSucceeded()) return 0;
        // No WM_STATE below root, as without a window manager: the top-level child of root stands
        // for the client.
        if (parent == root) return w;
        w = parent;
    }
    return 0;
}

// The client window of the input focus: where keys go, whatever the window manager says.
Window focusedClientWindow(X11Display& x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.get(), &focus, &revert);
    // PointerRoot means the focus follows the pointer, so no single focused window can be named.
    if (!x.syncSucceeded() || focus == None || focus == PointerRoot) return 0;
    return clientWindowOf(x, focus);
}

}  // namespace

bool X11ActiveWindow::exists(X11Display& x, unsigned long window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x.get(), static_cast<Window>(window), &attributes) && x.syncSucceeded();
}

// A window manager that falls behind can leave _NET_ACTIVE_WINDOW naming a window that is gone;
// the focus then says where keys go.
std::optional<X11ActiveWindow> X11ActiveWindow::query(X11Display& x) {
    Display* d = x.get();
    const Window root = DefaultRootWindow(d);
    Window window = 0;
    if (auto active = cardinalProperty(x, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && *active != 0 && exists(x, *active)) {
        window = static_cast<Window>(*active);
    } else {
        window = focusedClientWindow(x);
    }
    if (window == 0) return std::nullopt;

    X11ActiveWindow result;
    result.window = window;
    if (auto pid = cardinalProperty(x, window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0) {
        result.pid = static_cast<pid_t>(*pid);
    }
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint) && x.syncSucceeded()) {
        std::unique_ptr<char, X11Free> name(hint.res_name), cls(hint.res_class);
        // Only the class name becomes the app ID; the instance name is taken only to be freed.
        if (cls && *cls) result.appID = std::string(cls.get());
    } else {
        x.syncSucceeded();
    }
    // Fallback to the basename of /proc/<pid>/exe: pid 4242 linking to /usr/bin/xterm gives xterm;
    // any read error leaves appID empty.
    if (!result.appID && result.pid) {
        std::error_code error;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(*result.pid) + "/exe", error);
        if (!error && !exe.filename().empty()) result.appID = exe.filename().string();
    }
    return result;
}

}  // namespace tellwick
