#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "commands/upload/download.h"

namespace vexu::commands::upload {

// The files this process downloaded, each held until the program ends so that no other installer writes it
// between the download and the start of what it holds. A new download to the same path lets go of the old hold
// first.
class HeldFiles {
public:
    void release(const std::filesystem::path& path);
    void keep(const std::filesystem::path& path, HeldFile file);

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, upload::HeldFile> files_;
};

}  // namespace vexu::commands::upload
