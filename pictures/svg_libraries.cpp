// librsvg and the libraries under it (cairo, GLib, GIO, gdk-pixbuf, and some forty more they
// pull in) are loaded when the first drawing is opened, not when the program starts: mapping
// and binding them took about 9 ms of every start of pictavo-convert, most of the time of a
// small conversion. The SVG code calls the functions below by their own names; the first
// call loads the libraries and looks up every function at once, so that a renderer forked
// later finds them all resolved.

#include "pictures/svg_libraries.h"

#include "platform/exception.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <dlfcn.h>

#include <string>

namespace pictavo {
namespace {

// Pointer type of a C function declared in the libraries' headers.
#define PICTAVO_SVG_POINTER(name) decltype(&::name) name = nullptr;

// Every function the SVG code calls, by library (sonames of Debian's packages).
#define PICTAVO_RSVG_FUNCTIONS(X)                \
    X(rsvg_handle_new_from_data)                 \
    X(rsvg_handle_get_intrinsic_dimensions)      \
    X(rsvg_handle_get_intrinsic_size_in_pixels)  \
    X(rsvg_handle_new_from_stream_sync)          \
    X(rsvg_handle_render_document)               \
    X(rsvg_handle_set_dpi)
#define PICTAVO_CAIRO_FUNCTIONS(X)       \
    X(cairo_create)                      \
    X(cairo_destroy)                     \
    X(cairo_image_surface_create)        \
    X(cairo_image_surface_get_data)      \
    X(cairo_image_surface_get_stride)    \
    X(cairo_scale)                       \
    X(cairo_surface_destroy)             \
    X(cairo_surface_flush)               \
    X(cairo_surface_status)
#define PICTAVO_GLIB_FUNCTIONS(X) X(g_error_free)
#define PICTAVO_GOBJECT_FUNCTIONS(X) \
    X(g_object_unref)                \
    X(g_signal_connect_data)
#define PICTAVO_GIO_FUNCTIONS(X) X(g_memory_input_stream_new_from_data)
#define PICTAVO_PIXBUF_FUNCTIONS(X)          \
    X(gdk_pixbuf_loader_close)               \
    X(gdk_pixbuf_loader_new)                 \
    X(gdk_pixbuf_loader_new_with_mime_type)  \
    X(gdk_pixbuf_loader_set_size)            \
    X(gdk_pixbuf_loader_write)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TSvgLibraries {
    PICTAVO_RSVG_FUNCTIONS(PICTAVO_SVG_POINTER)
    PICTAVO_CAIRO_FUNCTIONS(PICTAVO_SVG_POINTER)
    PICTAVO_GLIB_FUNCTIONS(PICTAVO_SVG_POINTER)
    PICTAVO_GOBJECT_FUNCTIONS(PICTAVO_SVG_POINTER)
    PICTAVO_GIO_FUNCTIONS(PICTAVO_SVG_POINTER)
    PICTAVO_PIXBUF_FUNCTIONS(PICTAVO_SVG_POINTER)
    std::string error;  // why they could not be loaded; empty when they were
};

// The libraries stay loaded until the program ends.
void* OpenLibrary(const char* soname, std::string& error) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error.empty()) error = ::dlerror();
    return library;
}

template <typename Function>
void Find(void* library, const char* name, Function& function, std::string& error) {
    if (library != nullptr) function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr && error.empty()) error = std::string("no ") + name;
}

#define PICTAVO_SVG_FIND(name) Find(library, #name, libraries.name, libraries.error);

TSvgLibraries LoadSvgLibraries() {
    TSvgLibraries libraries;
    void* library = OpenLibrary("librsvg-2.so.2", libraries.error);
    PICTAVO_RSVG_FUNCTIONS(PICTAVO_SVG_FIND)
    library = OpenLibrary("libcairo.so.2", libraries.error);
    PICTAVO_CAIRO_FUNCTIONS(PICTAVO_SVG_FIND)
    library = OpenLibrary("libglib-2.0.so.0", libraries.error);
    PICTAVO_GLIB_FUNCTIONS(PICTAVO_SVG_FIND)
    library = OpenLibrary("libgobject-2.0.so.0", libraries.error);
    PICTAVO_GOBJECT_FUNCTIONS(PICTAVO_SVG_FIND)
    library = OpenLibrary("libgio-2.0.so.0", libraries.error);
    PICTAVO_GIO_FUNCTIONS(PICTAVO_SVG_FIND)
    library = OpenLibrary("libgdk_pixbuf-2.0.so.0", libraries.error);
    PICTAVO_PIXBUF_FUNCTIONS(PICTAVO_SVG_FIND)
    return libraries;
}

#pragma GCC diagnostic pop

// Throws pictavo::Exception when they cannot be loaded: the drawing then fails to open.
const TSvgLibraries& SvgLibraries() {
    static const TSvgLibraries libraries = LoadSvgLibraries();
    if (!libraries.error.empty())
        throw Exception("librsvg, which draws SVG pictures, cannot be loaded: " + libraries.error);
    return libraries;
}

}  // namespace

void FreeGError(GError* error) { SvgLibraries().g_error_free(error); }
void UnrefGObject(gpointer object) { SvgLibraries().g_object_unref(object); }
gulong ConnectGSignal(gpointer instance, const gchar* signal, GCallback handler, gpointer data) {
    return SvgLibraries().g_signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags(0));
}
GInputStream* NewGMemoryInputStream(const void* data, gssize length, GDestroyNotify destroy) {
    return SvgLibraries().g_memory_input_stream_new_from_data(data, length, destroy);
}

void PrepareSvgLibrariesForChildren() {
    SvgLibraries();
    // Looked up apart from the functions above and called through these pointers only:
    // a definition of GLib's own names here would stand in for them inside GLib as well.
    static const bool prepared = [] {
        std::string error;
        void* glib = OpenLibrary("libglib-2.0.so.0", error);
        void* gobject = OpenLibrary("libgobject-2.0.so.0", error);
        void* gio = OpenLibrary("libgio-2.0.so.0", error);
        void* rsvg = OpenLibrary("librsvg-2.so.2", error);
        void* pixbuf = OpenLibrary("libgdk_pixbuf-2.0.so.0", error);
        const char* (*gettext)(const char*) = nullptr;
        void (*freeMemory)(gpointer) = nullptr;
        void (*freeList)(GSList*) = nullptr;
        gpointer (*classRef)(GType) = nullptr;
        void (*classUnref)(gpointer) = nullptr;
        GType (*handleType)() = nullptr;
        GType (*streamType)() = nullptr;
        GType (*loaderType)() = nullptr;
        GSList* (*formats)() = nullptr;
        gchar* (*description)(GdkPixbufFormat*) = nullptr;
        gchar* (*formatName)(GdkPixbufFormat*) = nullptr;
        GdkPixbufLoader* (*loaderOfType)(const char*, GError**) = nullptr;
        gboolean (*closeLoader)(GdkPixbufLoader*, GError**) = nullptr;
        void (*unref)(gpointer) = nullptr;
        Find(glib, "glib_gettext", gettext, error);
        Find(glib, "g_free", freeMemory, error);
        Find(glib, "g_slist_free", freeList, error);
        Find(gobject, "g_type_class_ref", classRef, error);
        Find(gobject, "g_type_class_unref", classUnref, error);
        Find(gobject, "g_object_unref", unref, error);
        Find(rsvg, "rsvg_handle_get_type", handleType, error);
        Find(gio, "g_memory_input_stream_get_type", streamType, error);
        Find(pixbuf, "gdk_pixbuf_loader_get_type", loaderType, error);
        Find(pixbuf, "gdk_pixbuf_get_formats", formats, error);
        Find(pixbuf, "gdk_pixbuf_format_get_description", description, error);
        Find(pixbuf, "gdk_pixbuf_format_get_name", formatName, error);
        Find(pixbuf, "gdk_pixbuf_loader_new_with_type", loaderOfType, error);
        Find(pixbuf, "gdk_pixbuf_loader_close", closeLoader, error);
        if (!error.empty()) return false;
        // GLib binds its message catalog on its first message, under gettext's lock.
        (void)gettext("");
        for (GType type : {handleType(), streamType(), loaderType()}) classUnref(classRef(type));
        // Every picture module, loaded here rather than in a child.
        GSList* list = formats();
        for (GSList* item = list; item != nullptr; item = item->next) {
            auto* format = static_cast<GdkPixbufFormat*>(item->data);
            freeMemory(description(format));
            gchar* name = formatName(format);
            // The SVG module is librsvg itself, loaded already (and it loses its state when
            // closed without data).
            GdkPixbufLoader* loader = std::string(name) == "svg" ? nullptr : loaderOfType(name, nullptr);
            if (loader != nullptr) {
                closeLoader(loader, nullptr);
                unref(loader);
            }
            freeMemory(name);
        }
        freeList(list);
        return true;
    }();
    (void)prepared;
}

}  // namespace pictavo

using pictavo::SvgLibraries;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {

void rsvg_handle_get_intrinsic_dimensions(RsvgHandle* handle, gboolean* outHasWidth, RsvgLength* outWidth,
                                          gboolean* outHasHeight, RsvgLength* outHeight, gboolean* outHasViewbox,
                                          RsvgRectangle* outViewbox) {
    SvgLibraries().rsvg_handle_get_intrinsic_dimensions(handle, outHasWidth, outWidth, outHasHeight, outHeight,
                                                        outHasViewbox, outViewbox);
}
gboolean rsvg_handle_get_intrinsic_size_in_pixels(RsvgHandle* handle, gdouble* outWidth, gdouble* outHeight) {
    return SvgLibraries().rsvg_handle_get_intrinsic_size_in_pixels(handle, outWidth, outHeight);
}
RsvgHandle* rsvg_handle_new_from_data(const guint8* data, gsize length, GError** error) {
    return SvgLibraries().rsvg_handle_new_from_data(data, length, error);
}
RsvgHandle* rsvg_handle_new_from_stream_sync(GInputStream* inputStream, GFile* baseFile, RsvgHandleFlags flags,
                                             GCancellable* cancellable, GError** error) {
    return SvgLibraries().rsvg_handle_new_from_stream_sync(inputStream, baseFile, flags, cancellable, error);
}
gboolean rsvg_handle_render_document(RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport,
                                     GError** error) {
    return SvgLibraries().rsvg_handle_render_document(handle, cr, viewport, error);
}
void rsvg_handle_set_dpi(RsvgHandle* handle, double dpi) { SvgLibraries().rsvg_handle_set_dpi(handle, dpi); }

cairo_t* cairo_create(cairo_surface_t* target) { return SvgLibraries().cairo_create(target); }
void cairo_destroy(cairo_t* cr) { SvgLibraries().cairo_destroy(cr); }
cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height) {
    return SvgLibraries().cairo_image_surface_create(format, width, height);
}
unsigned char* cairo_image_surface_get_data(cairo_surface_t* surface) {
    return SvgLibraries().cairo_image_surface_get_data(surface);
}
int cairo_image_surface_get_stride(cairo_surface_t* surface) {
    return SvgLibraries().cairo_image_surface_get_stride(surface);
}
void cairo_scale(cairo_t* cr, double sx, double sy) { SvgLibraries().cairo_scale(cr, sx, sy); }
void cairo_surface_destroy(cairo_surface_t* surface) { SvgLibraries().cairo_surface_destroy(surface); }
void cairo_surface_flush(cairo_surface_t* surface) { SvgLibraries().cairo_surface_flush(surface); }
cairo_status_t cairo_surface_status(cairo_surface_t* surface) { return SvgLibraries().cairo_surface_status(surface); }

gboolean gdk_pixbuf_loader_close(GdkPixbufLoader* loader, GError** error) {
    return SvgLibraries().gdk_pixbuf_loader_close(loader, error);
}
GdkPixbufLoader* gdk_pixbuf_loader_new(void) { return SvgLibraries().gdk_pixbuf_loader_new(); }
GdkPixbufLoader* gdk_pixbuf_loader_new_with_mime_type(const char* mimeType, GError** error) {
    return SvgLibraries().gdk_pixbuf_loader_new_with_mime_type(mimeType, error);
}
void gdk_pixbuf_loader_set_size(GdkPixbufLoader* loader, int width, int height) {
    SvgLibraries().gdk_pixbuf_loader_set_size(loader, width, height);
}
gboolean gdk_pixbuf_loader_write(GdkPixbufLoader* loader, const guchar* buf, gsize count, GError** error) {
    return SvgLibraries().gdk_pixbuf_loader_write(loader, buf, count, error);
}

}  // extern "C"

#pragma GCC diagnostic pop
