/*
 * Stands in for a web view by storing script text under a mutex for the test to read back. No page
 * exists behind it, so evaluate and snapshot call their callbacks with an error at once, on the
 * calling thread, before they return.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview.h"

namespace vexu::testing {

// A web view that keeps the scripts it is asked to run, from any thread, instead of running them.
class RecordingWebView final : public webview::WebView {
public:
    const std::string& label() const override { return label_; }
    void run_script(std::string script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    void navigate(const std::string&) override {}
    void evaluate(std::string, std::function<void(Result<std::string>)> done) override {
        done(make_error("no document in a recording web view"));
    }
    void snapshot(std::filesystem::path, std::function<void(Result<void>)> done) override {
        done(make_error("no document in a recording web view"));
    }
    Result<void> set_autofill(bool, bool) override { return {}; }

    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }

    // Reads and empties the list under one lock, so a script added meanwhile by another thread
    // lands in this batch or the next, never in both.
    std::vector<std::string> take_scripts() {
        std::lock_guard lock(mutex_);
        return std::exchange(scripts_, {});
    }

private:
    std::string label_ = "main";
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

}  // namespace vexu::testing
