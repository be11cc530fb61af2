#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vexu::testing {

// A proxy that accepts connections and never answers. A program sent through it waits for ever on its
// download, which keeps the page in its first state for as long as a test looks at it.
class SilentProxy {
public:
    SilentProxy();
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    // "http://127.0.0.1:" + port.
    std::string url() const;

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace vexu::testing
