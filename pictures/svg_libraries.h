#pragma once
// Internal to the SVG code: the libraries svg_libraries.cpp loads when the first drawing
// opens.

#include <gio/gio.h>

namespace pictavo {

// The GLib functions the SVG code calls, under names of our own: a definition of GLib's
// own names in the program would stand in for them inside GLib and every library that
// uses it (Qt's event loop among them), loading the SVG libraries on GLib's first error.
void FreeGError(GError* error);
void UnrefGObject(gpointer object);
gulong ConnectGSignal(gpointer instance, const gchar* signal, GCallback handler, gpointer data);
GInputStream* NewGMemoryInputStream(const void* data, gssize length, GDestroyNotify destroy);

// Loads the libraries and does, in this process, what GLib and gdk-pixbuf do on first use
// under locks of their own (binding their message catalogs, registering their types,
// loading their picture modules), so that a renderer forked afterwards never waits for a
// lock another thread held at the fork. Throws pictavo::Exception when the libraries
// cannot be loaded.
void PrepareSvgLibrariesForChildren();

}  // namespace pictavo
