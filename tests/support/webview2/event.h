#pragma once

#include <utility>
#include <vector>

#include "tests/support/webview2/runtime.h"

namespace vexu::testing::webview2 {

// The handlers of one event of a fake: add_ gives each a token of its own, remove_ takes it off by its token,
// and raise calls every handler still on, in the order added.
template <class Handler>
class Event {
public:
    HRESULT add(Runtime& runtime, const char* call, Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        HRESULT result = runtime.enter(call);
        if (FAILED(result)) return result;
        *token = runtime.next_token();
        handlers_.emplace_back(token->value, handler);
        return S_OK;
    }

    HRESULT remove(Runtime& runtime, const char* call, EventRegistrationToken token) {
        HRESULT result = runtime.enter(call, std::to_string(token.value));
        if (FAILED(result)) return result;
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }

    // The handlers' first failure, or S_OK; a handler added or removed meanwhile does not change this raise.
    template <class Sender, class Arguments>
    HRESULT raise(Sender* sender, Arguments* arguments) {
        auto handlers = handlers_;
        HRESULT first = S_OK;
        for (auto& [token, handler] : handlers) {
            HRESULT result = handler->Invoke(sender, arguments);
            if (FAILED(result) && SUCCEEDED(first)) first = result;
        }
        return first;
    }

    std::size_t size() const { return handlers_.size(); }

private:
    std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

}  // namespace vexu::testing::webview2

// Declares a fake's add_NAME and remove_NAME over its Event member `field`, recorded as "INTERFACE::add_NAME".
#define VEXU_FAKE_EVENT(Interface, Name, Handler, field)                                             \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        return field.add(runtime(), #Interface "::add_" #Name, handler, token);                      \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
        return field.remove(runtime(), #Interface "::remove_" #Name, token);                         \
    }
