// A small window that offers one address as a drag, the way a file manager offers a file or a browser a link, so
// that the window tests can drop it onto the installer with real pointer input.
//   vexu-drag-source URI
// It offers URI as text/uri-list (and as plain text), prints its X window id on standard output once it is on the
// screen and, after each drag, "dropped" when a window took the drop or "not dropped" when none did. It ends
// when its standard input closes.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {

enum Target : guint { kUriList, kText };

const char* g_uri = nullptr;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
    if (info == kUriList) {
        const gchar* uris[] = {g_uri, nullptr};
        gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
    } else {
        gtk_selection_data_set_text(data, g_uri, -1);
    }
}

// The test reads the id only once the window can take a press, so it never drags from an unmapped window.
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
    std::printf("%lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(widget))));
    std::fflush(stdout);
    return FALSE;
}

bool g_drag_failed = false;

// GTK says here why a drag came to nothing: no window took the drop, or the one that did refused it. The answer
// also skips the animation of the drag going back.
gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
    g_drag_failed = true;
    return TRUE;
}

// Says whether the drag ended in a drop that a window took, or in none.
void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    std::printf("%s\n", g_drag_failed ? "not dropped" : "dropped");
    std::fflush(stdout);
    g_drag_failed = false;
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
    char byte;
    if (std::fread(&byte, 1, 1, stdin) == 0) gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexu-drag-source URI\n");
        return 2;
    }
    g_uri = argv[1];

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
    // An event box takes the press itself, so the whole window is the handle of the drag.
    GtkWidget* handle = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), handle);
    gtk_container_add(GTK_CONTAINER(handle), gtk_label_new(g_uri));

    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, kUriList},
                                {const_cast<gchar*>("text/plain"), 0, kText}};
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    g_signal_connect(handle, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(handle, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(handle, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    g_io_channel_unref(input);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
