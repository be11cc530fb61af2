#include "platform/append_file.h"

#include <windows.h>

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace vexu::platform {
namespace {

class HandleAppendFile final : public AppendFile {
public:
    explicit HandleAppendFile(HANDLE file) : file_(file) {}
    ~HandleAppendFile() override { CloseHandle(file_); }
    HandleAppendFile(const HandleAppendFile&) = delete;
    HandleAppendFile& operator=(const HandleAppendFile&) = delete;

private:
    HANDLE file_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> open_append_file(const std::filesystem::path& path) {
    // A handle is inherited only when asked for, so started programs never see it. Others may read and write
    // the file meanwhile, as they may with a file opened by the C library.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_os_failure_of("cannot open `" + utf8_text(path) + "` for appending");
    return std::unique_ptr<AppendFile>(std::make_unique<HandleAppendFile>(file));
}

}  // namespace vexu::platform
