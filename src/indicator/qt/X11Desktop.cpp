#include "indicator/qt/X11Desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

// Xlib's macros collide with Qt's names, so it comes last and only for the default screen.
#include <X11/Xlib.h>

namespace tellwick {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

std::optional<X11Desktop> X11Desktop::ofApplication() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return std::nullopt;
    const int screenNumber = x11->display() ? DefaultScreen(x11->display()) : 0;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) xcb_screen_next(&roots);
    if (roots.rem == 0) return std::nullopt;
    return X11Desktop(x11->connection(), screenNumber, roots.data->root);
}

X11Desktop::X11Desktop(xcb_connection_t* connection, int screenNumber, unsigned root)
    : connection_(connection),
      root_(root),
      compositorSelection_(internAtom(connection, "_NET_WM_CM_S" + std::to_string(screenNumber))),
      activeWindowProperty_(internAtom(connection, "_NET_ACTIVE_WINDOW")) {}

bool X11Desktop::compositingManagerRunning() const {
    if (compositorSelection_ == XCB_ATOM_NONE) return false;
    auto reply = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, compositorSelection_), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

std::optional<QRect> X11Desktop::activeWindowFrame() const {
    if (activeWindowProperty_ == XCB_ATOM_NONE) return std::nullopt;
    auto property = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, activeWindowProperty_, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) < 4) {
        return std::nullopt;
    }
    const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(property.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    const auto originCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    // The window may be gone by now: its errors come back here instead of to Qt's event queue.
    xcb_generic_error_t* geometryError = nullptr;
    xcb_generic_error_t* originError = nullptr;
    auto geometry = own(xcb_get_geometry_reply(connection_, geometryCookie, &geometryError));
    auto origin = own(xcb_translate_coordinates_reply(connection_, originCookie, &originError));
    std::free(geometryError);
    std::free(originError);
    if (!geometry || !origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

}  // namespace tellwick
