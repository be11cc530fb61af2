#pragma once

#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "tests/support/webview2/runtime.h"
#include "tests/support/webview2/unimplemented.h"
#include "webview/webview2/com.h"

namespace vexu::testing::webview2 {

// A COM object of ours over an SDK interface and the versions it extends, counted as the back end's own objects
// are. QueryInterface answers only the versions the runtime offers (E_NOINTERFACE for newer ones, so the code
// under test takes its path for an older runtime) and AddRefs what it gives; every method the fake leaves out
// answers E_NOTIMPL and is recorded.
template <class Interface>
class ComObject : public vexu::webview::webview2::ComObject<Unimplemented<Interface>> {
public:
    using Stub = Unimplemented<Interface>;

    explicit ComObject(Runtime& runtime)
        : vexu::webview::webview2::ComObject<Stub>(*Stub::kVersions[std::size(Stub::kVersions) - 1]),
          runtime_(runtime) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Read at each call, so that a test can take a version away from a fake already handed out.
        const std::size_t offered =
            runtime_.offered(Stub::kVersionNames[0], Stub::kVersionNames, std::size(Stub::kVersionNames));
        bool found = IsEqualIID(iid, IID_IUnknown);
        for (std::size_t i = 0; i < offered && !found; ++i) found = IsEqualIID(iid, *Stub::kVersions[i]);
        if (!found) return E_NOINTERFACE;
        // The versions extend one another, so one pointer serves them all.
        *out = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }

    Runtime& runtime() const { return runtime_; }

protected:
    HRESULT not_implemented(const char* call) override {
        runtime_.record(call, "not implemented");
        return E_NOTIMPL;
    }

    // A BOOL property's put: it records and keeps the value, which get_value gives back.
    HRESULT put_flag(const char* call, BOOL& field, BOOL value) {
        HRESULT result = runtime_.enter(call, flag(value));
        if (SUCCEEDED(result)) field = value;
        return result;
    }
    // A plain value's get.
    template <class T>
    HRESULT get_value(const char* call, std::type_identity_t<T> field, T* out) {
        if (!out) return E_POINTER;
        HRESULT result = runtime_.enter(call);
        if (SUCCEEDED(result)) *out = field;
        return result;
    }
    // A string property's get.
    HRESULT get_text(const char* call, const std::wstring& field, LPWSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        HRESULT result = runtime_.enter(call);
        return FAILED(result) ? result : give_string(field, out);
    }
    // An object property's get, which answers null when the runtime is told to give nothing.
    template <class Wanted, class Held>
    HRESULT get_object(const char* call, const ComPtr<Held>& field, Wanted** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        HRESULT result = runtime_.enter(call);
        if (FAILED(result) || runtime_.gives_nothing(call) || !field) return result;
        *out = field.Get();
        (*out)->AddRef();
        return S_OK;
    }

private:
    Runtime& runtime_;
};

// Makes a fake whose one reference the caller holds.
template <class Fake, class... Arguments>
ComPtr<Fake> make_fake(Runtime& runtime, Arguments&&... arguments) {
    ComPtr<Fake> fake;
    fake.Attach(new Fake(runtime, std::forward<Arguments>(arguments)...));
    return fake;
}

}  // namespace vexu::testing::webview2
