#include "permissions/linux/SessionBusA11yStatus.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace tellwick {

namespace {

constexpr const char* kService = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kInterface = "org.a11y.Status";
constexpr const char* kProperty = "IsEnabled";

struct BusClose {
    // No flush: it would wait for a silent bus far longer than any budget, and every call has
    // had its answer by then.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

using Clock = std::chrono::steady_clock;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};

// A connection that is not yet authenticated, so the deadline covers the whole conversation:
// sd-bus's own blocking calls would wait for the bus's authentication far longer than asked.
Bus openSessionBus() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return nullptr;
    return Bus(raw);
}

// Sends the call and drives the connection until its reply arrives or the deadline passes.
// Nothing on a timeout, an error reply or a broken connection.
Message callWithin(sd_bus* bus, Message call, Clock::time_point deadline) {
    struct Pending {
        bool done = false;
        Message reply;
    } pending;
    const auto onReply = [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
        auto& p = *static_cast<Pending*>(userdata);
        p.done = true;
        if (!sd_bus_message_is_method_error(reply, nullptr)) p.reply.reset(sd_bus_message_ref(reply));
        return 1;
    };
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    };
    if (left() <= 0) return nullptr;
    sd_bus_slot* rawSlot = nullptr;
    if (sd_bus_call_async(bus, &rawSlot, call.get(), onReply, &pending, static_cast<std::uint64_t>(left())) <
        0)
        return nullptr;
    std::unique_ptr<sd_bus_slot, SlotUnref> slot(rawSlot);
    while (!pending.done) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return nullptr;
        if (processed > 0) continue;
        const auto remaining = left();
        if (remaining <= 0) return nullptr;
        if (sd_bus_wait(bus, static_cast<std::uint64_t>(remaining)) < 0) return nullptr;
    }
    return std::move(pending.reply);
}

Message propertiesCall(sd_bus* bus, const char* method) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kService, kPath, "org.freedesktop.DBus.Properties",
                                       method) < 0)
        return nullptr;
    Message call(raw);
    if (sd_bus_message_append(call.get(), "ss", kInterface, kProperty) < 0) return nullptr;
    return call;
}

}  // namespace

std::optional<bool> readAccessibilityEnabled(std::chrono::milliseconds budget) {
    const auto deadline = Clock::now() + budget;
    auto bus = openSessionBus();
    if (!bus) return std::nullopt;
    auto call = propertiesCall(bus.get(), "Get");
    if (!call) return std::nullopt;
    auto reply = callWithin(bus.get(), std::move(call), deadline);
    if (!reply) return std::nullopt;
    int enabled = 0;
    if (sd_bus_message_read(reply.get(), "v", "b", &enabled) < 0) return std::nullopt;
    return enabled != 0;
}

bool turnOnAccessibility(std::chrono::milliseconds budget) {
    const auto deadline = Clock::now() + budget;
    auto bus = openSessionBus();
    if (!bus) return false;
    auto call = propertiesCall(bus.get(), "Set");
    if (!call || sd_bus_message_append(call.get(), "v", "b", 1) < 0) return false;
    return callWithin(bus.get(), std::move(call), deadline) != nullptr;
}

}  // namespace tellwick
