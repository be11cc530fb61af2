#pragma once

#include <filesystem>
#include <string>

namespace vexu::testing {

// Makes a folder one that this process may not change, and gives it back when it goes. Permission bits stop an
// ordinary user but not root, who ignores them; for root the folder is made immutable instead, which stops
// every user. Where neither is possible, active() is false and reason() says why.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool active() const { return active_; }
    const std::string& reason() const { return reason_; }

private:
    enum class Method { Permissions, Immutable };

    std::filesystem::path folder_;
    Method method_ = Method::Permissions;
    bool applied_ = false;
    bool active_ = false;
    std::string reason_;
};

}  // namespace vexu::testing
