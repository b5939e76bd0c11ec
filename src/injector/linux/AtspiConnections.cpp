#include "injector/linux/AtspiConnections.h"

#include <atspi/atspi.h>

#include <chrono>

#include "foundation/Log.h"
#include "injector/linux/AtspiCalls.h"
#include "injector/linux/DefaultContextHold.h"

namespace tellwick {

namespace {

// The context libatspi's connections are attached to, run by the reader's thread. libatspi keeps
// it without a reference of its own, and its connections stay on it between two readers (where
// nothing runs it, least of all the main thread's loop), so it lives as long as the process.
GMainContext* atspiContext() {
    static GMainContext* const context = g_main_context_new();
    return context;
}

// How long a move of libatspi's connections waits for the main thread's loop to stand still.
constexpr std::chrono::milliseconds holdPatience{2000};

}  // namespace

AtspiConnections::AtspiConnections() {
    // Makes this thread the context's owner: one reader at a time.
    g_main_context_push_thread_default(atspiContext());
    // Connecting is the slow part and touches no main context, so it runs unheld.
    if (!atspi_get_a11y_bus()) return;
    if (!atspi_is_initialized()) {
        // libatspi attaches its bus to the default context first, then moves it to ours: no other
        // thread's loop may run it meanwhile.
        DefaultContextHold hold(holdPatience);
        if (!hold.held()) Log::injector().info("AT-SPI set up beside a busy main loop");
        if (atspi_init() == 0) atspi_set_main_context(atspiContext());
    }
    ready_ = atspi_is_initialized();
    // A hung application makes a read absent instead of stalling the dictation.
    AtspiCalls::setTimeout(AtspiCalls::callTimeout);
}

AtspiConnections::~AtspiConnections() {
    g_main_context_pop_thread_default(atspiContext());
}

void AtspiConnections::dispatchPending() {
    while (g_main_context_iteration(atspiContext(), FALSE)) {
    }
}

// libatspi opens its own connection to an application it meets for the first time on the default
// context, whatever context it was given. There, the main thread's loop would take the replies
// that a call on this thread is waiting for, and the call would wait out its whole timeout (the
// field then reads as unreadable).
void AtspiConnections::adopt(AtspiAccessible* app) {
    AtspiApplication* application = ATSPI_OBJECT(app)->app;
    DBusConnection* bus = application ? application->bus : nullptr;
    if (!bus || bus == atspi_get_a11y_bus()) return;  // the shared bus is on our context already
    for (const auto& known : adopted_)
        if (known.get() == bus) return;
    {
        DefaultContextHold hold(holdPatience);
        atspi_dbus_connection_setup_with_g_main(bus, atspiContext());
    }
    // Held, so that a connection met again is recognised by its address.
    adopted_.emplace_back(dbus_connection_ref(bus));
}

void AtspiConnections::DBusConnectionUnref::operator()(DBusConnection* c) const {
    dbus_connection_unref(c);
}

}  // namespace tellwick
