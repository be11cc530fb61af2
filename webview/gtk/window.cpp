#include "webview/gtk/window.h"

#include <gdk/gdkx.h>

#include <cmath>

#include "webview/gtk/gobject_ptr.h"

namespace vexu::webview::gtk {

GtkWindowHandle::GtkWindowHandle(const WindowOptions& options, std::function<void()> on_destroyed)
    : label_(options.label), options_(options), on_destroyed_(std::move(on_destroyed)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_resizable(window_, options.resizable);
    gtk_window_set_deletable(window_, options.closable);
    // GTK has no separate switch for the maximize button: a window that may not be resized is given none by
    // the window manager, which is what a non-maximizable fixed window needs. A resizable one that must not
    // be maximized is kept from it by the hint of a dialog.
    if (options.resizable && !options.maximizable) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_accept_focus(window_, options.focus);
    if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
        // The pixbuf only borrows the compiled-in pixels, which live for the whole process.
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_data(options.icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, options.icon->width,
                                     options.icon->height, options.icon->width * 4, nullptr, nullptr));
        gtk_window_set_icon(window_, pixbuf.get());
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

GtkWindowHandle::~GtkWindowHandle() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer self) {
    auto* handle = static_cast<GtkWindowHandle*>(self);
    if (handle->on_destroyed_) handle->on_destroyed_();
}

void GtkWindowHandle::place_content(GtkWidget* content) {
    // The size request fixes the client area; a default size alone would let the window be resized later.
    gtk_widget_set_size_request(content, static_cast<int>(std::lround(options_.width)),
                                static_cast<int>(std::lround(options_.height)));
    gtk_container_add(GTK_CONTAINER(window_), content);
    if (options_.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (options_.focus) gtk_window_present(window_);
    }
}

std::uint64_t GtkWindowHandle::native_id() const {
    if (window_ == nullptr) return 0;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
    return GDK_WINDOW_XID(gdk_window);
}

}  // namespace vexu::webview::gtk
