#pragma once

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "webview/webview2/sdk.h"

// What every part of the back end needs to speak COM with WebView2.
namespace vexu::webview::webview2 {

using Microsoft::WRL::ComPtr;

// The interface `iid` of `object`, or null. MinGW-w64's interface declarations carry no uuid, so the identifier
// is always named: the SDK defines an IID_ constant for every interface.
template <class Interface>
ComPtr<Interface> query(IUnknown* object, REFIID iid) {
    ComPtr<Interface> result;
    if (object != nullptr) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// UTF-8 and the system's UTF-16, through the one codec of base/.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

// The system's text for an HRESULT, then its code: "Unspecified error (os error 0x80004005)".
std::string hresult_text(HRESULT result);

// A string that WebView2 hands over with CoTaskMemAlloc, freed when this goes.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { ::CoTaskMemFree(text_); }
    LPWSTR* out() { return &text_; }
    std::string utf8() const { return text_ != nullptr ? from_wide(text_) : std::string(); }

private:
    LPWSTR text_ = nullptr;
};

// IUnknown for a COM object of ours that offers the one interface `iid` and goes with its last reference. It is
// made with one reference, which a ComPtr takes over with Attach.
template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(REFIID iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    const IID iid_;
    std::atomic<ULONG> references_{1};
};

namespace detail {

template <class Interface, class Signature>
class Handler;

// A completion or event handler: the one method every WebView2 handler interface has, around a function.
template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> invoke)
        : ComObject<Interface>(iid), invoke_(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

private:
    std::function<HRESULT(Args...)> invoke_;
};

}  // namespace detail

// A handler object of `Interface` (identified by `iid`) that calls `invoke` with the handler method's arguments.
template <class Interface, class Function>
ComPtr<Interface> make_handler(REFIID iid, Function invoke) {
    ComPtr<Interface> handler;
    handler.Attach(new detail::Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(invoke)));
    return handler;
}

}  // namespace vexu::webview::webview2
