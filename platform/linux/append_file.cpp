/*
 * Opens a file for appending through the C library's stdio and hands the stream to an object that
 * closes it when destroyed.
 */
#include "platform/append_file.h"

#include <cstdio>

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace vexu::platform {
namespace {

class StdioAppendFile final : public AppendFile {
public:
    // Takes ownership of `file`, which must not be null, since the destructor passes it to fclose
    // unchecked.
    explicit StdioAppendFile(std::FILE* file) : file_(file) {}
    ~StdioAppendFile() override { std::fclose(file_); }
    StdioAppendFile(const StdioAppendFile&) = delete;
    StdioAppendFile& operator=(const StdioAppendFile&) = delete;

private:
    std::FILE* file_;
};

}  // namespace

// Mode "a+" creates a missing file and keeps the contents of an existing one.
Result<std::unique_ptr<AppendFile>> open_append_file(const std::filesystem::path& path) {
    // "e" closes it on exec, so that started programs never see it.
    std::FILE* file = std::fopen(path.c_str(), "a+e");
    if (!file) return last_os_failure_of("cannot open `" + utf8_text(path) + "` for appending");
    return std::unique_ptr<AppendFile>(std::make_unique<StdioAppendFile>(file));
}

}  // namespace vexu::platform
