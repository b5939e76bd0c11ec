/*
 * Decides whether synthetic text input can be relied on here: an X display must offer XTest, and
 * the session's AT-SPI bus must report accessibility as enabled. isTrusted checks the display
 * first, then finds the session bus, then reads the IsEnabled property. A failure at any step
 * yields false.
 */
#include "injector/SystemAccessibilityAuthorizer.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "injector/GLibHandles.h"
#include "injector/XTestKeyboard.h"
#include "x11/X11Display.h"

namespace tellwick {

namespace {

// Deleter for D-Bus reply variants held in a unique_ptr; a null pointer is allowed and skipped.
struct GVariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};

// Bounds the single property read, so an unresponsive accessibility bus holds isTrusted up for
// about two seconds at most.
constexpr int callTimeoutMs = 2000;

// The session bus, never autolaunched: with $DISPLAY set and no bus address, GDBus would start a
// fresh bus (and whatever it activates) that nobody stops.
GRef<GDBusConnection> sessionBus() {
    std::string address;
    // An explicit bus address wins; an empty value counts as unset.
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
        address = env;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // Falls back to the per-user socket at $XDG_RUNTIME_DIR/bus, used only if it exists; an
        // error from exists() also reads as absent.
        const auto socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (!std::filesystem::exists(socket, error)) return nullptr;
        address = "unix:path=" + socket.string();
    } else {
        return nullptr;
    }
    GError* raw = nullptr;
    // Authenticates and registers with the bus, so well-known names such as org.a11y.Bus can be
    // called. On failure the connection is null, GErrorPtr frees the error, and the returned GRef
    // is empty.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    GErrorPtr error(raw);
    return GRef<GDBusConnection>(connection);
}

// nullopt means the status could not be read: the call failed, or the reply had an unexpected
// shape. The caller decides what that counts as.
std::optional<bool> accessibilityEnabled(GDBusConnection* bus) {
    GError* raw = nullptr;
    std::unique_ptr<GVariant, GVariantUnref> reply(
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                    "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &raw));
    GErrorPtr error(raw);
    // Properties.Get answers with a tuple holding a variant; checking the type before
    // g_variant_get avoids a type mismatch.
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    std::unique_ptr<GVariant, GVariantUnref> value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace

// `prompt` is ignored, and value_or(false) makes an unreadable status count as not trusted.
bool SystemAccessibilityAuthorizer::isTrusted(bool) {
    auto display = X11Display::open();
    if (!display || !XTestKeyboard::available(*display)) return false;
    auto bus = sessionBus();
    if (!bus) return false;
    return accessibilityEnabled(bus.get()).value_or(false);
}

}  // namespace tellwick
