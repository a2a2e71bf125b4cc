/*
 * Drops one reference to an object or frees GLib memory; unique_ptr does not call these for null.
 */
#include "aeris/text/GObjectPtr.h"

#include <glib-object.h>

namespace aeris {

void GObjectRelease::operator()(void* object) const { g_object_unref(object); }
void GLibRelease::operator()(GError* error) const { g_error_free(error); }
void GLibRelease::operator()(void* memory) const { g_free(memory); }

}  // namespace aeris
