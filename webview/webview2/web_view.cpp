/*
 * Builds one web view inside a window and carries traffic between its page and the host. Creation
 * is asynchronous in WebView2, so build() pumps the thread's messages until each step has
 * answered, then applies settings, installs scripts and registers the event handlers before the
 * first navigation. Afterwards requests for the host's schemes go to their handlers and are
 * answered through a deferral, page messages go to the host's callback, and scripts for the page
 * gather in a queue that is flushed in batches. The WebView2 objects are used on the loop's
 * thread; close() releases the controller and the core, and a null pointer there marks a closed
 * view.
 */
#include "webview/webview2/web_view.h"

#include <nlohmann/json.hpp>
#include <shlwapi.h>

#include "webview/webview2/environment_options.h"
#include "webview/webview2/message_port.js.h"
#include "webview/webview2/process_watch.h"

namespace vexu::webview::webview2 {
namespace {

// Batches of scripts the page may have in hand at once: the second keeps the stream moving while the page runs
// the first; more would only queue up in the renderer.
constexpr int kBatchesInFlight = 2;

// How long the runtime may take to make a web view before start-up gives up on it.
constexpr ULONGLONG kCreationTimeoutMs = 120'000;

Error call_failed(const char* call, HRESULT result) {
    return make_error(std::string("failed to create the web view: ") + call + ": " + hresult_text(result));
}

Result<void> checked(const char* call, HRESULT result) {
    if (FAILED(result)) return call_failed(call, result);
    return {};
}

// Serves both the factory's immediate failure and a failure reported later through its callback,
// so a missing runtime gives the same message either way.
Error environment_failed(HRESULT result) {
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return make_error(
            "the Microsoft Edge WebView2 Runtime is not installed; install it and start the program again "
            "(os error 0x80070002)");
    return make_error("failed to create the web view's environment: " + hresult_text(result));
}

// The separator goes in only once there is text before it, so {"a", "b"} with a space gives "a b",
// an empty list gives an empty text, and empty parts at the front leave no leading separator.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// What an asynchronous creation call has handed over so far.
template <class Interface>
struct Created {
    // Kept apart from the result because a failed call has completed too: the wait watches this
    // flag, and the caller then checks the result and the object.
    bool done = false;
    HRESULT result = S_OK;
    ComPtr<Interface> object;
};

Response text_response(int status, std::string_view text) {
    Response response{status, {{"Content-Type", "text/plain"}}, {}};
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace

// A request answered through a deferral; whoever holds the last reference to it last decides its fate.
struct PendingAnswer {
    DeferredRequest request;
    // Weak, so that a request still waiting for its answer does not keep a closed view alive.
    std::weak_ptr<Webview2WebView> view;
    // Owned here, so the destructor can still post when the view has gone.
    std::shared_ptr<TaskQueue> queue;
    bool answered = false;  // loop's thread only

    PendingAnswer(DeferredRequest held, std::weak_ptr<Webview2WebView> owner, std::shared_ptr<TaskQueue> tasks)
        : request(std::move(held)), view(std::move(owner)), queue(std::move(tasks)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer();
};

// Runs when the last copy of the responder is gone. If no answer was delivered, the request is
// moved to the loop's thread and handed to the view's unanswered_ there, provided the view still
// exists.
PendingAnswer::~PendingAnswer() {
    if (answered) return;
    // The last responder may go on any thread; the held requests belong to the loop's.
    queue->post([request = std::move(request), view = view]() mutable {
        if (auto self = view.lock(); self && self->environment_)
            self->unanswered_.hold(self->environment_.Get(), std::move(request));
    });
}

// Takes the options by reference and moves only the schemes and the callbacks out of them; build()
// still reads the data folder, start arguments, scripts and start address from the same object
// afterwards.
Webview2WebView::Webview2WebView(WebViewOptions& options, std::shared_ptr<TaskQueue> queue)
    : label_(options.label),
      rules_(options.start_url, options.frame_places),
      schemes_(std::move(options.schemes)),
      on_message_(std::move(options.on_message)),
      on_page_lost_(std::move(options.on_page_lost)),
      queue_(std::move(queue)) {}

Result<std::shared_ptr<Webview2WebView>> Webview2WebView::create(Webview2Window& window, WebViewOptions options,
                                                                 const EnvironmentFactory& factory,
                                                                 std::shared_ptr<TaskQueue> queue) {
    // The shared pointer must exist before build() runs, since build() and listen() call
    // weak_from_this(), which gives an empty pointer for an object without a shared owner.
    std::shared_ptr<Webview2WebView> view(new Webview2WebView(options, std::move(queue)));
    if (auto built = view->build(window, options, factory); !built) {
        // A build that stopped halfway may already have a controller, so it is closed here instead
        // of being left to the last reference.
        view->close();
        return built.take_error();
    }
    return view;
}

// The last reference may be dropped on another thread, while the controller may be closed only on
// the loop's thread, hence the check.
Webview2WebView::~Webview2WebView() {
    if (queue_->on_loop_thread()) close();
}

// Waits for a completion handler without blocking it: WebView2 delivers completions through this
// thread's message loop, so a plain wait would never end. Other windows' messages and posted tasks
// are dispatched meanwhile, so code called from here must expect them to run before start-up is
// complete.
Result<void> Webview2WebView::pump_until(const std::function<bool()>& done) {
    const ULONGLONG deadline = ::GetTickCount64() + kCreationTimeoutMs;
    while (!done()) {
        MSG message;
        // The condition is asked again after each message, so that nothing more is dispatched once
        // the awaited completion has come.
        while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The loop is to end: it hears of it once this returns.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return make_error("the program is ending");
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (done()) break;
        // The difference below is positive because a passed deadline returns first, and it is at
        // most 120000, so it fits a DWORD. With a start at 1000 the deadline is 121000, and at
        // 31000 the wait lasts at most 90000 ms. MWMO_INPUTAVAILABLE makes it return for input
        // that is already queued.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return make_error("failed to create the web view: WebView2 did not answer in time");
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return {};
}

Result<void> Webview2WebView::build(Webview2Window& window, const WebViewOptions& options,
                                    const EnvironmentFactory& factory) {
    // Shared with the handler rather than kept on the stack: after a timeout or a quit this
    // function returns, and a completion that comes later must still have somewhere to write.
    auto environment = std::make_shared<Created<ICoreWebView2Environment>>();
    auto environment_done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [environment](HRESULT result, ICoreWebView2Environment* made) {
            *environment = {true, result, made};
            return S_OK;
        });
    const std::wstring folder = options.data_folder.wstring();
    auto environment_options = make_environment_options(joined(options.start_arguments, " "));
    // Two failures are possible: the call may refuse at once, and then no completion is to be
    // waited for, or it may start and report its failure through the handler, which is checked
    // after the wait.
    if (HRESULT started = factory(folder.c_str(), environment_options.Get(), environment_done.Get()); FAILED(started))
        return environment_failed(started);
    VEXU_TRY(pump_until([&] { return environment->done; }));
    if (FAILED(environment->result)) return environment_failed(environment->result);
    // A success code without an object is treated as a failure, so everything below can rely on
    // the pointer.
    if (!environment->object)
        return make_error("failed to create the web view's environment: no environment was given");
    environment_ = environment->object;

    // The same pattern as for the environment: shared state, a handler that fills it, a check of
    // the start, a wait, then checks of the result and the object.
    auto controller = std::make_shared<Created<ICoreWebView2Controller>>();
    auto controller_done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [controller](HRESULT result, ICoreWebView2Controller* made) {
            *controller = {true, result, made};
            return S_OK;
        });
    // The controller ties the web view to this window, so the window must exist already and stay
    // until the view is closed.
    if (HRESULT started = environment_->CreateCoreWebView2Controller(window.handle(), controller_done.Get());
        FAILED(started))
        return make_error("failed to create the web view's controller: " + hresult_text(started));
    VEXU_TRY(pump_until([&] { return controller->done; }));
    if (FAILED(controller->result))
        return make_error("failed to create the web view's controller: " + hresult_text(controller->result));
    if (!controller->object) return make_error("failed to create the web view's controller: no controller was given");
    controller_ = controller->object;

    // The core is obtained from the controller and kept beside it; most later calls go to the
    // core, while bounds and closing go to the controller.
    VEXU_TRY(checked("ICoreWebView2Controller::get_CoreWebView2", controller_->get_CoreWebView2(&core_)));
    if (!core_) return call_failed("ICoreWebView2Controller::get_CoreWebView2", E_POINTER);
    VEXU_TRY(apply_settings());
    // Files or links dragged onto the page would be opened in its place; nothing on the page takes a drop, and a
    // runtime without the switch still cancels the navigation a drop starts.
    if (auto controller4 = query<ICoreWebView2Controller4>(controller_.Get(), IID_ICoreWebView2Controller4))
        VEXU_TRY(checked("ICoreWebView2Controller4::put_AllowExternalDrop", controller4->put_AllowExternalDrop(FALSE)));
    VEXU_TRY(checked("ICoreWebView2Controller::put_Bounds", controller_->put_Bounds(window.client_area())));

    // Scripts and handlers both have to be in place before the navigation at the end: a document
    // loaded earlier would lack the message port, and its requests and navigations would pass
    // unheard.
    VEXU_TRY(add_document_scripts(options.document_start_scripts));
    VEXU_TRY(listen());

    // The window's callbacks hold the view weakly, so the window does not prolong its life; after
    // the view has gone they do nothing.
    std::weak_ptr<Webview2WebView> weak = weak_from_this();
    window.set_content(
        [weak](const RECT& area) {
            if (auto self = weak.lock(); self && self->controller_) self->controller_->put_Bounds(area);
        },
        [weak] {
            // The window's second callback closes the view on the window's behalf, while others
            // may still hold references to it; they then find a view whose pointers are null.
            if (auto self = weak.lock()) self->close();
        });
    window.show();
    // With an empty start address the window is shown and no navigation is started.
    if (!options.start_url.empty()) navigate(options.start_url);
    return {};
}

// Each setting of the base interface is required, and the first refusal ends start-up with the
// name of the call. Pinch zoom sits on a newer interface: a runtime without that interface skips
// it, but one that has it must accept the value.
Result<void> Webview2WebView::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    VEXU_TRY(checked("ICoreWebView2::get_Settings", core_->get_Settings(&settings)));
    if (!settings) return call_failed("ICoreWebView2::get_Settings", E_POINTER);
    // In the order the host gives them; the page's protection depends on each, so none may fail quietly.
    VEXU_TRY(checked("ICoreWebView2Settings::put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE)));
    VEXU_TRY(checked("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled",
                     settings->put_AreDefaultContextMenusEnabled(FALSE)));
    VEXU_TRY(checked("ICoreWebView2Settings::put_IsZoomControlEnabled", settings->put_IsZoomControlEnabled(FALSE)));
    VEXU_TRY(checked("ICoreWebView2Settings::put_AreDevToolsEnabled", settings->put_AreDevToolsEnabled(FALSE)));
    VEXU_TRY(checked("ICoreWebView2Settings::put_IsScriptEnabled", settings->put_IsScriptEnabled(TRUE)));
    // on_message() depends on this: with web messages off, the page's posts would not be delivered
    // to the host.
    VEXU_TRY(checked("ICoreWebView2Settings::put_IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)));
    // The page gets no host objects: the bridge is its only way to the host.
    VEXU_TRY(checked("ICoreWebView2Settings::put_AreHostObjectsAllowed", settings->put_AreHostObjectsAllowed(FALSE)));
    // Touch pinching would zoom the fixed page; it takes effect from the next navigation, so before the first.
    if (auto settings5 = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5))
        VEXU_TRY(checked("ICoreWebView2Settings5::put_IsPinchZoomEnabled", settings5->put_IsPinchZoomEnabled(FALSE)));
    return {};
}

// Registers the message port and then the host's scripts, each wrapped by the rules' guarded(),
// and returns only when the runtime has confirmed them all.
Result<void> Webview2WebView::add_document_scripts(const std::vector<std::string>& scripts) {
    struct Installing {
        std::size_t left = 0;
        HRESULT failure = S_OK;
    };
    // Shared with the completion handlers, because an early return leaves handlers of scripts
    // already added that may still complete later.
    auto installing = std::make_shared<Installing>();
    // The message port is registered ahead of the host's scripts.
    std::vector<std::string> texts{std::string(embedded::message_port())};
    texts.insert(texts.end(), scripts.begin(), scripts.end());
    for (const auto& text : texts) {
        auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [installing](HRESULT result, LPCWSTR) {
                // Only the first failure is kept; the later ones do not overwrite it, and the
                // count goes down in either case so that the wait can end.
                if (FAILED(result) && SUCCEEDED(installing->failure)) installing->failure = result;
                --installing->left;
                return S_OK;
            });
        // Counted before the call, so that a completion can never find the counter at zero. It is
        // unsigned, and going below zero would wrap to a huge number, leaving the wait to run into
        // its timeout. Three scripts raise it to three, and three completions bring it back to
        // zero.
        ++installing->left;
        if (HRESULT added =
                core_->AddScriptToExecuteOnDocumentCreated(to_wide(rules_.guarded(text)).c_str(), done.Get());
            FAILED(added)) {
            --installing->left;
            return call_failed("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", added);
        }
    }
    // A script counts for documents loaded after its completion, so nothing is loaded before all have come.
    VEXU_TRY(pump_until([&] { return installing->left == 0; }));
    // Reached when every completion has come; it turns the first recorded failure, if there was
    // one, into the error.
    return checked("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", installing->failure);
}

// Registers the request filters first and then one handler for each kind of event. Any
// registration that fails ends start-up, apart from those made later for single frames.
Result<void> Webview2WebView::listen() {
    // Nothing for the host's own hosts may reach the network: under *.localhost it would reach whatever listens
    // on this machine, and a bridge request carries the invoke key. So the filters take the other web scheme and
    // any port too, and the handler refuses those.
    auto core22 = query<ICoreWebView2_22>(core_.Get(), IID_ICoreWebView2_22);
    for (const auto& [scheme, handler] : schemes_) {
        const std::string host = scheme + ".localhost";
        for (const std::string& filter : {"http://" + host + "/*", "*://" + host + ":*", "https://" + host + "/*"}) {
            const std::wstring uri = to_wide(filter);
            // Only the newer call hears requests from every frame.
            if (core22)
                VEXU_TRY(checked("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds",
                                 core22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                     uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)));
            else
                VEXU_TRY(
                    checked("ICoreWebView2::AddWebResourceRequestedFilter",
                            core_->AddWebResourceRequestedFilter(uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)));
        }
    }

    // The core holds the handlers and the view holds the core, so a strong reference in a handler
    // would form a cycle and the view would never be freed.
    std::weak_ptr<Webview2WebView> weak = weak_from_this();
    // One token is overwritten by each registration, because no handler is removed singly: they
    // last as long as the core does.
    EventRegistrationToken token{};
    VEXU_TRY(checked(
        "ICoreWebView2::add_WebResourceRequested",
        core_->add_WebResourceRequested(make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                                            IID_ICoreWebView2WebResourceRequestedEventHandler,
                                            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                                // The locked pointer lives until the handler
                                                // returns, so the view cannot be destroyed in the
                                                // middle of the call even if the host drops its own
                                                // reference.
                                                auto self = weak.lock();
                                                return self ? self->on_resource_requested(args) : S_OK;
                                            })
                                            .Get(),
                                        &token)));
    VEXU_TRY(checked(
        "ICoreWebView2::add_WebMessageReceived",
        core_->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                          IID_ICoreWebView2WebMessageReceivedEventHandler,
                                          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                              auto self = weak.lock();
                                              return self ? self->on_message(args) : S_OK;
                                          })
                                          .Get(),
                                      &token)));
    // The top document keeps to the start address's origin, redirects included, which raise this again.
    VEXU_TRY(checked("ICoreWebView2::add_NavigationStarting",
                     core_->add_NavigationStarting(
                         make_handler<ICoreWebView2NavigationStartingEventHandler>(
                             IID_ICoreWebView2NavigationStartingEventHandler,
                             [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                 auto self = weak.lock();
                                 CoTaskString uri;
                                 // Cancels in every doubtful case: the view has gone, the address
                                 // cannot be read, or it is not one the rules accept. The order
                                 // matters, since the address is read before it is judged and the
                                 // view must exist before its rules are used.
                                 if (!self || FAILED(args->get_Uri(uri.out())) || !self->rules_.is_home(uri.utf8()))
                                     args->put_Cancel(TRUE);
                                 return S_OK;
                             })
                             .Get(),
                         &token)));
    VEXU_TRY(checked("ICoreWebView2::add_FrameNavigationStarting",
                     core_->add_FrameNavigationStarting(
                         make_handler<ICoreWebView2NavigationStartingEventHandler>(
                             IID_ICoreWebView2NavigationStartingEventHandler,
                             [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                 auto self = weak.lock();
                                 CoTaskString uri;
                                 // The same refusal in doubt as for the top document, but asked of
                                 // may_frame(), so frames can be allowed addresses that the top
                                 // document is not.
                                 if (!self || FAILED(args->get_Uri(uri.out())) || !self->rules_.may_frame(uri.utf8()))
                                     args->put_Cancel(TRUE);
                                 return S_OK;
                             })
                             .Get(),
                         &token)));
    // The program has one window: handled without a new web view, the request opens nothing. The shell's page
    // script already hands links meant for a new window to the system.
    VEXU_TRY(
        checked("ICoreWebView2::add_NewWindowRequested",
                core_->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                                  IID_ICoreWebView2NewWindowRequestedEventHandler,
                                                  [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                      // The event's result is given by this flag and not
                                                      // by the return value; left unset, the runtime would
                                                      // open a window of its own.
                                                      args->put_Handled(TRUE);
                                                      return S_OK;
                                                  })
                                                  .Get(),
                                              &token)));
    VEXU_TRY(checked("ICoreWebView2::add_ProcessFailed",
                     core_->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                                  IID_ICoreWebView2ProcessFailedEventHandler,
                                                  [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                                      auto self = weak.lock();
                                                      return self ? self->on_process_failed(args) : S_OK;
                                                  })
                                                  .Get(),
                                              &token)));
    // A framed document's messages come to its frame rather than to the web view; the frame's address is the
    // sender's, so the access check refuses a foreign one as it would on the top document.
    if (auto core4 = query<ICoreWebView2_4>(core_.Get(), IID_ICoreWebView2_4)) {
        // Runs once for each new frame and registers a second handler on that frame. A failure in
        // here costs only that frame's messages, so it is answered with S_OK.
        VEXU_TRY(
            checked("ICoreWebView2_4::add_FrameCreated",
                    core4->add_FrameCreated(
                        make_handler<ICoreWebView2FrameCreatedEventHandler>(
                            IID_ICoreWebView2FrameCreatedEventHandler,
                            [weak](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                                ComPtr<ICoreWebView2Frame> frame;
                                if (FAILED(args->get_Frame(&frame))) return S_OK;
                                // Messages of a frame are offered only by this newer interface;
                                // where it is absent the frame still loads, but its messages are
                                // not heard.
                                auto frame2 = query<ICoreWebView2Frame2>(frame.Get(), IID_ICoreWebView2Frame2);
                                if (!frame2) return S_OK;
                                // The token is not kept, as the registration ends with the frame
                                // itself.
                                EventRegistrationToken frame_token{};
                                frame2->add_WebMessageReceived(
                                    make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                                        IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                                        [weak](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) {
                                            auto self = weak.lock();
                                            return self ? self->on_message(message) : S_OK;
                                        })
                                        .Get(),
                                    &frame_token);
                                return S_OK;
                            })
                            .Get(),
                        &token)));
    }
    return {};
}

HRESULT Webview2WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.out()))) return S_OK;
    const auto place = place_of(uri.utf8());
    SchemeHandler* handler = nullptr;
    // The whole host is compared, so "my.app.localhost" is not taken for "app.localhost". An
    // address that could not be parsed matches no scheme and leaves the handler null.
    for (auto& [scheme, scheme_handler] : schemes_)
        if (place && place->host == scheme + ".localhost") handler = &scheme_handler;
    // The filter's pattern matched the text somewhere else in the address: the request is not ours.
    if (handler == nullptr) return S_OK;

    // Answers while the event is still being raised, so these early answers need no deferral.
    auto answer_now = [&](const Response& response) {
        if (auto made = make_response(environment_.Get(), response)) args->put_Response(made->Get());
        return S_OK;
    };
    // Ours in name, but another scheme or port: answered here, so that it never goes to the network.
    if (place->scheme != "http" || place->port != -1) return answer_now(text_response(404, "not served"));
    auto incoming = read_request(request.Get(), label_);
    // A request that could not be read into memory gets the too-large answer, and its scheme
    // handler is not called.
    if (!incoming) return answer_now(body_too_large_response());

    // The deferral keeps the request open after this function has returned, which lets the scheme
    // handler answer later and from another thread.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral)
        return answer_now(text_response(500, "the request could not be held for its answer"));
    // The body's size is noted here, before the request is moved into the handler's argument
    // below.
    auto pending = std::make_shared<PendingAnswer>(DeferredRequest{args, deferral, incoming->body.size()},
                                                   weak_from_this(), queue_);
    // Copies of the responder share one pending answer. The first part of its life ends with a
    // call; if it is never called, the destructor of the pending answer takes over when the last
    // copy goes.
    Responder responder([pending](Response response) {
        // On the loop's thread the answer is given within this call, and from a worker it is
        // posted there. The response is moved into the task, so the worker need not keep it alive.
        pending->queue->run_or_post([pending, response = std::move(response)] {
            if (auto self = pending->view.lock()) self->answer(pending, response);
        });
    });
    (*handler)(std::move(*incoming), std::move(responder));
    return S_OK;
}

// Marks the request as answered before anything else, so that the destructor does not hand it over
// as well, even when the view is closed and nothing can be sent. The flush ignores the limit on
// batches in flight: held back, the channel's last scripts would reach the page after the answer
// they belong before.
void Webview2WebView::answer(const std::shared_ptr<PendingAnswer>& pending, const Response& response) {
    pending->answered = true;
    if (!controller_) return;
    // A command's answer comes after what its channel sent, which waits in the script queue.
    flush_scripts(true);
    complete(environment_.Get(), pending->request, response);
}

// Handles messages of the top document and of frames alike. The sender's address goes along with
// the text, since the host decides by it whether the sender may make the request.
HRESULT Webview2WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString text, source;
    // What is not a string did not come from window.ipc, which sends only strings.
    if (FAILED(args->TryGetWebMessageAsString(text.out()))) return S_OK;
    // Without the sender's address the host could not judge the message, so it is dropped.
    if (FAILED(args->get_Source(source.out()))) return S_OK;
    if (on_message_) on_message_(Message{text.utf8(), source.utf8(), label_});
    return S_OK;
}

// Reports a lost page only if page_lost_reason() finds one in the kind and the reason; other
// process failures leave the view's state as it was.
HRESULT Webview2WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    // Stays empty on a runtime without the newer event interface or when the reason cannot be
    // read, so that a missing reason is told apart from a real one.
    std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason;
    if (auto args2 = query<ICoreWebView2ProcessFailedEventArgs2>(args, IID_ICoreWebView2ProcessFailedEventArgs2)) {
        COREWEBVIEW2_PROCESS_FAILED_REASON given{};
        if (SUCCEEDED(args2->get_Reason(&given))) reason = given;
    }
    auto lost = page_lost_reason(kind, reason);
    if (!lost) return S_OK;
    // The batches in flight will never be answered.
    batches_in_flight_ = 0;
    // Called after the count of batches is cleared, so that scripts sent because of the loss are
    // not held back by batches of the old page.
    if (on_page_lost_) on_page_lost_(*lost);
    return S_OK;
}

// Callable from any thread. Scripts gather in the pending queue, and a task on the loop's thread
// sends all of them as one batch: ten scripts that arrive before it runs cost one ExecuteScript
// call. Even on the loop's thread the flush is posted and not run at once, which gives later
// scripts the chance to join.
void Webview2WebView::run_script(std::string script) {
    // The loop's thread hands the scripts over, so only other threads can be held back until the page takes them.
    const bool on_loop = queue_->on_loop_thread();
    const bool first = pending_scripts_.push(std::move(script), on_loop ? SenderMayWait::no : SenderMayWait::yes);
    // One flush for however many scripts arrive before the loop's thread gets to it.
    if (first) {
        std::weak_ptr<Webview2WebView> weak = weak_from_this();
        queue_->post([weak] {
            if (auto self = weak.lock()) self->flush_scripts();
        });
    }
}

void Webview2WebView::flush_scripts(bool even_while_running) {
    // Nothing is lost by returning here, since the scripts stay queued and each completed batch
    // flushes again. With two batches in flight a third waits; a completion brings the count to
    // one, and the flush after it sends everything waiting and raises it to two. A forced flush
    // can take the count to three, and then two completions are needed before an ordinary one goes
    // through.
    if (batches_in_flight_ >= kBatchesInFlight && !even_while_running) return;
    // The view has been closed, so the queue is closed as well and the scripts in it are not sent.
    if (!core_) {
        pending_scripts_.close();
        return;
    }
    std::vector<std::string> scripts = pending_scripts_.take_all();
    // The flush after a completion often finds nothing new; stopping here ends the chain instead
    // of sending empty batches for ever.
    if (scripts.empty()) return;
    const std::string text = joined_scripts(std::move(scripts));
    // Counted before the call, and taken back either by the completion handler or, when the call
    // does not start, at the end of this function.
    ++batches_in_flight_;
    std::weak_ptr<Webview2WebView> weak = weak_from_this();
    auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                                                         [weak](HRESULT, LPCWSTR) {
                                                                             // A script's own failure is the page's
                                                                             // business; it was caught and logged
                                                                             // there.
                                                                             if (auto self = weak.lock()) {
                                                                                 // The count may have been cleared by
                                                                                 // on_process_failed() while this batch was out. A
                                                                                 // late completion then leaves it at zero; a count of
                                                                                 // minus one would let three batches out instead of
                                                                                 // two.
                                                                                 if (self->batches_in_flight_ > 0)
                                                                                     --self->batches_in_flight_;
                                                                                 // Sends what gathered while the page was busy.
                                                                                 // Without this, scripts held back by the limit would
                                                                                 // wait, because run_script() posts a flush only for
                                                                                 // the first script in the queue.
                                                                                 self->flush_scripts();
                                                                             }
                                                                             return S_OK;
                                                                         });
    // A call that did not start has no completion to lower the count, so it is lowered here;
    // otherwise two such failures would stop ordinary flushes for good.
    if (FAILED(core_->ExecuteScript(to_wide(text).c_str(), done.Get())) && batches_in_flight_ > 0) --batches_in_flight_;
}

// Goes through the navigation handler like any other, so an address outside the home origin is
// cancelled there. On a closed view it does nothing.
void Webview2WebView::navigate(const std::string& url) {
    // An address the runtime cannot parse has nothing to report: the host navigates only to its own.
    if (core_) core_->Navigate(to_wide(url).c_str());
}

// Runs the text as the body of an async function, so it may use both return and await, and gives
// the value back as JSON text. The body "return 1 + 2;" yields 3, a returned string comes with its
// quotes, and a body that returns nothing yields null. The callback runs at once if the view is
// closed or the call cannot start, and otherwise when the answer comes.
void Webview2WebView::evaluate(std::string function_body, std::function<void(Result<std::string>)> done) {
    if (!core_) {
        done(make_error("the web view is gone"));
        return;
    }
    // The developer tools' evaluation awaits a promise, which ExecuteScript does not.
    const nlohmann::ordered_json parameters = {
        {"expression", "(async () => {" + function_body + "})()"}, {"awaitPromise", true}, {"returnByValue", true}};
    // The callback is copied into the handler, so it remains usable below for the case that the
    // call does not start.
    auto handler = make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
        IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, [done](HRESULT result, LPCWSTR answer) {
            if (FAILED(result)) {
                done(make_error("the script could not be run: " + hresult_text(result)));
                return S_OK;
            }
            // Parsing is told not to throw, because an exception must not leave a COM callback. A
            // bad text gives a discarded value instead, which is reported as an error, and a
            // missing answer ends the same way.
            auto reply =
                nlohmann::ordered_json::parse(answer != nullptr ? from_wide(answer) : std::string(), nullptr, false);
            if (reply.is_discarded() || !reply.is_object()) {
                done(make_error("the script's answer is not JSON"));
            } else if (reply.contains("exceptionDetails")) {
                const auto& details = reply["exceptionDetails"];
                // The general text often says little more than that something was uncaught, so the
                // exception's own description is preferred; each step falls back to the text found
                // before it.
                std::string text = details.value("text", std::string("the script failed"));
                if (details.contains("exception") && details["exception"].is_object())
                    text = details["exception"].value("description", text);
                done(make_error(text));
            } else {
                // A reply without this member gives a null here rather than an exception, and the
                // next line turns that into the text "null".
                const auto& value = reply["result"];
                done(value.is_object() && value.contains("value") ? value["value"].dump() : std::string("null"));
            }
            return S_OK;
        });
    HRESULT started =
        core_->CallDevToolsProtocolMethod(L"Runtime.evaluate", to_wide(parameters.dump()).c_str(), handler.Get());
    if (FAILED(started)) done(make_error("the script could not be run: " + hresult_text(started)));
}

// Opens the file before asking for the picture, so a path that cannot be written is reported
// without a capture. STGM_CREATE replaces a file that is already there.
void Webview2WebView::snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) {
    if (!core_) {
        done(make_error("the web view is gone"));
        return;
    }
    ComPtr<IStream> stream;
    HRESULT opened = ::SHCreateStreamOnFileEx(png.wstring().c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                              FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
    if (FAILED(opened)) {
        done(make_error("cannot write the picture: " + hresult_text(opened)));
        return;
    }
    // The handler holds the stream as well, since this function returns before the picture is
    // written and its own reference ends then.
    auto handler = make_handler<ICoreWebView2CapturePreviewCompletedHandler>(
        IID_ICoreWebView2CapturePreviewCompletedHandler, [done, stream](HRESULT result) {
            if (FAILED(result))
                done(make_error("the page could not be captured: " + hresult_text(result)));
            else
                done({});
            return S_OK;
        });
    HRESULT started = core_->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.Get(), handler.Get());
    // No completion follows a call that did not start, so the callback is told here.
    if (FAILED(started)) done(make_error("the page could not be captured: " + hresult_text(started)));
}

// Walks from the controller to the settings again instead of using the stored core, and each step
// that fails names the interface it was after. Unlike the settings made at start-up, these can be
// changed while the page is running.
Result<void> Webview2WebView::set_autofill(bool general_autofill, bool password_autosave) {
    ComPtr<ICoreWebView2> core;
    // A closed view has no controller, which is turned into E_POINTER so that it takes the same
    // error path as a failed call.
    HRESULT result = controller_ ? controller_->get_CoreWebView2(&core) : E_POINTER;
    if (FAILED(result) || !core)
        return make_error("failed to get ICoreWebView2: " + hresult_text(FAILED(result) ? result : E_POINTER));
    ComPtr<ICoreWebView2Settings> settings;
    result = core->get_Settings(&settings);
    if (FAILED(result) || !settings)
        return make_error("failed to get ICoreWebView2Settings: " + hresult_text(FAILED(result) ? result : E_POINTER));
    // Queried by hand because the error text needs the result code.
    ComPtr<ICoreWebView2Settings4> settings4;
    result = settings->QueryInterface(IID_ICoreWebView2Settings4, reinterpret_cast<void**>(settings4.GetAddressOf()));
    if (FAILED(result) || !settings4)
        return make_error("failed to cast to ICoreWebView2Settings4: " +
                          hresult_text(FAILED(result) ? result : E_NOINTERFACE));
    // Both take effect at once; a runtime that refuses one leaves its default, which is the same value.
    settings4->put_IsGeneralAutofillEnabled(general_autofill ? TRUE : FALSE);
    settings4->put_IsPasswordAutosaveEnabled(password_autosave ? TRUE : FALSE);
    return {};
}

// May be called repeatedly: the window's callback, a failed build and the destructor all come
// here, and a second call finds no controller. The script queue is closed first, so no new script
// is taken while the rest goes. The controller is closed before the references are released, as
// releasing alone would leave closing to whoever holds the last one. The environment is kept,
// since a request left unanswered still needs it.
void Webview2WebView::close() {
    pending_scripts_.close();
    if (controller_) controller_->Close();
    core_.Reset();
    controller_.Reset();
}

}  // namespace vexu::webview::webview2
