#pragma once

#include <glib-object.h>

#include <memory>

namespace tellwick {

// Owners for GLib's reference-counted and allocated values, one set for every adapter on GLib.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* t) const {
        if (t) g_hash_table_unref(t);
    }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

}  // namespace tellwick
