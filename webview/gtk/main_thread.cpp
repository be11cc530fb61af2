/*
 * Hands each task, moved to the heap, to GLib's default main context, where run_task calls it once
 * and delete_task frees it.
 */
#include "webview/gtk/main_thread.h"

#include <glib.h>

namespace vexu::webview::gtk {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                               delete_task);
}

void post_to_main(std::function<void()> task) {
    // Default priority, not the lower one usual for idle sources, keeps redraws from holding the
    // task back.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

}  // namespace vexu::webview::gtk
