#pragma once
// Internal to the SVG code: the libraries svg_libraries.cpp loads when the first drawing
// opens.

namespace pictavo {

// Loads the libraries and does, in this process, what GLib and gdk-pixbuf do on first use
// under locks of their own (binding their message catalogs, registering their types,
// loading their picture modules), so that a renderer forked afterwards never waits for a
// lock another thread held at the fork. Throws pictavo::Exception when the libraries
// cannot be loaded.
void PrepareSvgLibrariesForChildren();

}  // namespace pictavo
