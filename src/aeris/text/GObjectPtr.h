#pragma once

#include <memory>

typedef struct _GError GError;

namespace aeris {

// Owners of GLib and GObject handles (Pango layouts and contexts, SVG handles, strings
// GLib allocated). The release calls are out of line so that this header does not pull
// in the GLib headers.
struct GObjectRelease {
    void operator()(void* object) const;  // g_object_unref
};
struct GLibRelease {
    void operator()(GError* error) const;  // g_error_free
    void operator()(void* memory) const;   // g_free
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;
// Memory GLib allocated for the caller (strings, arrays).
template <class T>
using GFreePtr = std::unique_ptr<T, GLibRelease>;
using GErrorPtr = std::unique_ptr<GError, GLibRelease>;

}  // namespace aeris
