/*
 * Reads another client's selection through a SelectionConnection. fetchAll() first fetches
 * TARGETS, unpacks it into atoms four bytes each, then fetches every target that isMetaTarget()
 * does not exclude and records its bytes with its type's name. fetch() asks the owner to convert
 * into a property on our window, waits through pumpUntil() for the SelectionNotify, and reads the
 * property with readProperty(). That read also deletes the property, which under INCR tells the
 * owner to send the next piece, so the piece loop relies on each read.
 */
#include "injector/linux/SelectionFetcher.h"

#include <X11/Xlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace tellwick {

namespace {

// Targets that describe a selection rather than hold its contents.
bool isMetaTarget(const std::string& name) {
    static const std::set<std::string> meta{
        "TARGETS", "TIMESTAMP",        "MULTIPLE",        "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "_GTK_TEXT_BUFFER_CONTENTS"};
    return meta.contains(name);
}

}  // namespace

std::optional<std::string> SelectionFetcher::readProperty(Atom property, Atom* type, int* format) {
    Display* d = connection_.display().get();
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    // A length of LONG_MAX / 4 (in 32-bit units) takes the whole property; True deletes it once
    // read.
    const int status = XGetWindowProperty(d, connection_.window(), property, 0, LONG_MAX / 4, True,
                                          AnyPropertyType, type, format, &count, &after, &raw);
    // Owned right after the call so the buffer is freed with XFree on every return path.
    std::unique_ptr<unsigned char, X11Free> data(raw);
    if (status != Success || !connection_.display().syncSucceeded()) return std::nullopt;
    if (*format == 8) return std::string(reinterpret_cast<char*>(data.get()), count);
    // Xlib hands format-32 items back as longs; each is cut to 32 bits and packed as four
    // native-order bytes, so three atoms become 12 bytes.
    if (*format == 32) {
        std::string packed;
        const auto* items = reinterpret_cast<const long*>(data.get());
        for (unsigned long i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint32_t>(items[i]);
            packed.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        return packed;
    }
    // Any other format, including the 0 of a property that does not exist, gives an empty string.
    return std::string();
}

std::optional<std::string> SelectionFetcher::fetch(Atom target, Atom* type) {
    Display* d = connection_.display().get();
    const Window window = connection_.window();
    const Atom property = connection_.atom("_TELLWICK_SELECTION");
    XConvertSelection(d, connection_.atom(connection_.selection().c_str()), target, property, window,
                      CurrentTime);
    const auto reply = connection_.pumpUntil(
        [&](const XEvent& e) {
            // The reply is matched on requestor and target only.
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.target == target;
        },
        replyTimeout_);
    // A None property is the owner's refusal to convert this target.
    if (!reply || reply->xselection.property == None) return std::nullopt;
    int format = 0;
    auto bytes = readProperty(property, type, &format);
    // Unless the type is INCR, only 8-bit data is kept, or the 32-bit atom list when TARGETS was
    // asked for.
    if (!bytes || *type != connection_.atom("INCR"))
        return format == 8 || target == connection_.atom("TARGETS") ? bytes : std::nullopt;

    // Large contents come in pieces: each deletion of the property asks for the next one.
    std::string whole;
    for (;;) {
        // Each piece arrives as a new value of the property, and every piece gets the full
        // replyTimeout_.
        const auto piece = connection_.pumpUntil(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            },
            replyTimeout_);
        if (!piece) return std::nullopt;
        auto chunk = readProperty(property, type, &format);
        if (!chunk) return std::nullopt;
        // An empty piece ends the INCR transfer.
        if (chunk->empty()) return whole;
        whole += *chunk;
    }
}

std::optional<SelectionContents> SelectionFetcher::fetchAll() {
    Display* d = connection_.display().get();
    Atom type = None;
    const auto targets = fetch(connection_.atom("TARGETS"), &type);
    if (!targets) return std::nullopt;
    // A trailing partial atom is dropped: 13 bytes give 3 atoms.
    std::vector<Atom> atoms(targets->size() / 4);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::uint32_t value = 0;
        // memcpy reads the packed bytes without relying on their alignment.
        std::memcpy(&value, targets->data() + 4 * i, 4);
        atoms[i] = value;
    }
    SelectionContents contents;
    for (const Atom target : atoms) {
        std::unique_ptr<char, X11Free> name(XGetAtomName(d, target));
        // Targets whose name cannot be fetched are skipped along with the meta targets.
        if (!connection_.display().syncSucceeded() || !name || isMetaTarget(name.get())) continue;
        if (auto bytes = fetch(target, &type)) {
            std::unique_ptr<char, X11Free> typeName(type != None ? XGetAtomName(d, type) : nullptr);
            connection_.display().syncSucceeded();
            // Stored under the target's name, served as the type's name, or as the target's name
            // when the owner gave no type.
            contents[name.get()] = ServedTarget{std::move(*bytes), typeName ? typeName.get() : name.get()};
        }
    }
    return contents;
}

}  // namespace tellwick
