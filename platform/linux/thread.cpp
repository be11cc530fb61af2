/*
 * Names threads and runs a function on a new thread while the caller blocks until it ends. Name
 * and body travel in a heap-allocated ThreadStart, which thread_main takes over and frees.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>

namespace vexu::platform {
namespace {

// Linux keeps at most 15 characters of a thread's name; the full name stays here for fatal reports.
thread_local std::string current_thread_name;

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    set_thread_name(start->name);
    start->body();
    return nullptr;
}

}  // namespace

void set_thread_name(std::string_view name) {
    current_thread_name.assign(name);
    // Cut here because pthread_setname_np rejects a longer name instead of shortening it.
    std::string kernel_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kernel_name.c_str());
}

std::string thread_name() { return current_thread_name; }

Result<void> run_on_thread_and_wait(const ThreadOptions& options, std::function<void()> body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return make_error("unable to initialise thread attributes");
    struct AttrGuard {
        pthread_attr_t* attr;
        ~AttrGuard() { pthread_attr_destroy(attr); }
    } guard{&attr};
    // A size of 0 keeps the default stack.
    if (options.stack_size != 0 && pthread_attr_setstacksize(&attr, options.stack_size) != 0)
        return make_error("unable to set the thread's stack size");

    auto start = std::make_unique<ThreadStart>(ThreadStart{options.name, std::move(body)});
    pthread_t thread;
    if (pthread_create(&thread, &attr, thread_main, start.get()) != 0) return make_error("unable to create thread");
    // The new thread may already have freed the object; release gives up the pointer without
    // touching what it points to. Had creation failed, `start` would still free it.
    start.release();  // the thread owns it now
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace vexu::platform
