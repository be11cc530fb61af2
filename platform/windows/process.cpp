#include "platform/process_system.h"

#include <windows.h>
// After windows.h, which defines the types they use.
#include <shellapi.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/windows/handle.h"
#include "platform/windows/rules/command_line.h"
#include "platform/windows/wide.h"

namespace vexu::platform {

namespace system {

// The host's ends of a started child's pipes; empty for streams that go to the null device.
struct Child {
    windows::Handle process;
    std::uint32_t id = 0;
    windows::Handle input;
    windows::Handle output;
    windows::Handle error_output;
};

}  // namespace system

namespace {

using system::Child;
using system::Session;
using windows::Handle;
using windows::to_wide;

Error last_failure() { return make_error(last_os_error_text()); }

// Variable names are compared without case, as the system does.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool name_less(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

std::optional<std::wstring> host_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // A value that did not fit gives the size needed, terminator included.
        if (length < value.size()) return value.substr(0, length);
        value.resize(length);
    }
}

// A PATH-style list; an entry may be quoted so that a ';' inside it is part of the folder.
std::vector<std::filesystem::path> split_path_variable(std::wstring_view value) {
    std::vector<std::filesystem::path> folders;
    std::wstring folder;
    bool quoted = false;
    auto finish = [&] {
        // An empty entry means the current directory to a shell; a program of ours never searches there.
        if (!folder.empty()) folders.emplace_back(folder);
        folder.clear();
    };
    for (wchar_t c : value) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            finish();
        } else {
            folder += c;
        }
    }
    finish();
    return folders;
}

std::optional<std::filesystem::path> system_folder(UINT (*query)(LPWSTR, UINT)) {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const UINT length = query(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

UINT system_directory(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
UINT windows_directory(LPWSTR buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }

// The command interpreter reads its command by rules of its own, whatever name it was asked for by.
bool is_interpreter(const std::filesystem::path& program) {
    return same_name(program.filename().wstring(), L"cmd.exe");
}

std::optional<std::wstring> variable_in(const std::map<std::string, std::string>& variables, std::wstring_view name) {
    for (const auto& [variable, value] : variables)
        if (same_name(to_wide(variable), name)) return to_wide(value);
    return std::nullopt;
}

// The environment block: "NAME=value" texts, each ending in a zero, sorted by name without case as the system
// expects, and one more zero at the end.
std::wstring environment_block(const ProcessOptions& options) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    if (options.environment == EnvironmentBase::Host) {
        wchar_t* host = ::GetEnvironmentStringsW();
        for (const wchar_t* entry = host; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            std::wstring_view text(entry);
            // The hidden per-drive folders ("=C:=C:\x") start with '='; their name ends at the next one.
            const std::size_t equals = text.find(L'=', 1);
            std::wstring_view name = text.substr(0, equals);
            if (variable_in(options.variables, name)) continue;
            entries.emplace_back(name, equals == std::wstring_view::npos ? L"" : text.substr(equals + 1));
        }
        if (host != nullptr) ::FreeEnvironmentStringsW(host);
    }
    for (const auto& [name, value] : options.variables) entries.emplace_back(to_wide(name), to_wide(value));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return name_less(a.first, b.first); });

    std::wstring block;
    for (const auto& [name, value] : entries) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    // An empty block still needs its two zeros.
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

struct Pipe {
    Handle read;
    Handle write;
};

// Neither end is inheritable; the child's end is made so just before the start, and only the handles listed
// for the start reach the child.
Result<Pipe> make_input_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return last_failure();
    return Pipe{Handle(read), Handle(write)};
}

// An output pipe whose reading end reads overlapped, so that the host can stop reading when the child has ended
// although a program the child started still holds the writing end. Anonymous pipes cannot read so; a named pipe
// of one instance, with a name no one can guess or have taken first, is the same to the child.
Result<Pipe> make_output_pipe() {
    static std::atomic<std::uint64_t> serial{0};
    std::array<std::byte, 8> random{};
    if (!fill_random(random)) return make_error("no random bytes for a pipe's name");
    std::uint64_t token = 0;
    std::memcpy(&token, random.data(), sizeof token);
    const std::wstring name = L"\\\\.\\pipe\\vexu-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++) + L"-" + std::to_wstring(token);
    constexpr DWORD kBuffer = 64 * 1024;
    Handle read(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer, kBuffer, 0, nullptr));
    if (!read) return last_failure();
    Handle write(::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) return last_failure();
    return Pipe{std::move(read), std::move(write)};
}

Result<Handle> open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr));
    if (!null) return last_failure();
    return null;
}

class AttributeList {
public:
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (initialised_) ::DeleteProcThreadAttributeList(get());
    }

    // Limits what the child inherits to `handles`, which must stay alive until the process is created.
    Result<void> inherit_only(std::vector<HANDLE>& handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(get(), 1, 0, &size)) return last_failure();
        initialised_ = true;
        if (!::UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return last_failure();
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<std::byte> storage_;
    bool initialised_ = false;
};

}  // namespace

namespace system {

void ChildDeleter::operator()(Child* child) const { delete child; }

Result<ChildPtr> spawn(const std::filesystem::path& program, const ProcessOptions& options, Session session) {
    ChildPtr started(new Child);
    // The child's ends stay open here until the child holds its own copies.
    std::array<Handle, 3> child_ends;
    std::array<HANDLE, 3> streams{};
    std::vector<HANDLE> inherited;
    if (options.streams == StandardStreams::Pipes) {
        child_ends = VEXU_TRY(make_stream_pipes(*started, make_input_pipe, make_output_pipe));
        for (std::size_t stream = 0; stream < 3; ++stream) {
            if (!::SetHandleInformation(child_ends[stream].get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
                return last_failure();
            streams[stream] = child_ends[stream].get();
            inherited.push_back(streams[stream]);
        }
    } else {
        child_ends[0] = VEXU_TRY(open_null_device());
        streams = {child_ends[0].get(), child_ends[0].get(), child_ends[0].get()};
        inherited.push_back(child_ends[0].get());
    }

    AttributeList attributes;
    VEXU_TRY(attributes.inherit_only(inherited));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    startup.lpAttributeList = attributes.get();

    // The program has a hidden console of its own, which the console programs it starts in turn share, so that
    // none of them opens a console window. A detached one is also out of reach of the host's console signals.
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (session == Session::New) flags |= CREATE_NEW_PROCESS_GROUP;

    std::wstring application = program.wstring();
    std::wstring command_line =
        to_wide(is_interpreter(program) ? windows::interpreter_command_line(options.program, options.arguments)
                                        : windows::command_line(options.program, options.arguments));
    std::wstring environment = environment_block(options);
    std::wstring folder = options.working_directory ? options.working_directory->wstring() : std::wstring();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process))
        return last_failure();
    ::CloseHandle(process.hThread);
    started->process = Handle(process.hProcess);
    started->id = process.dwProcessId;
    return started;
}

}  // namespace system

namespace {

// One output pipe being read, with its read in flight.
class OutputReading {
public:
    OutputReading(HANDLE pipe, int stream)
        : pipe_(pipe), stream_(stream), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    OutputReading(const OutputReading&) = delete;
    OutputReading& operator=(const OutputReading&) = delete;
    // The system writes into the buffer until the read is over; it is cancelled and waited for first.
    ~OutputReading() { stop(); }

    bool done() const { return done_; }
    HANDLE event() const { return event_.get(); }

    // Starts the next read; a pipe whose writers have all gone is done.
    void start() {
        if (done_ || pending_) return;
        if (!event_) return finish();
        ::ResetEvent(event_.get());
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        if (!::ReadFile(pipe_, buffer_.data(), DWORD(buffer_.size()), nullptr, &overlapped_) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return finish();
        pending_ = true;
    }

    // Takes what the read in flight brought, waiting for it when `wait` is set. Gives false when the read is still
    // on its way.
    bool take(const std::function<void(int, ProcessBytes)>& sink, bool wait) {
        if (!pending_) return true;
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe_, &overlapped_, &got, wait ? TRUE : FALSE)) {
            if (::GetLastError() == ERROR_IO_INCOMPLETE) return false;
            pending_ = false;
            finish();
            return true;
        }
        pending_ = false;
        if (got > 0) sink(stream_, ProcessBytes(buffer_.begin(), buffer_.begin() + got));
        return true;
    }

    // Takes what lies in the pipe now and stops: more may come from someone who still holds the writing end, but
    // nobody waits for it.
    void take_the_rest(const std::function<void(int, ProcessBytes)>& sink) {
        if (done_) return;
        if (pending_) {
            ::CancelIoEx(pipe_, &overlapped_);
            take(sink, true);
        }
        // As much as lies there at this moment, so that a program that goes on writing cannot keep this going.
        DWORD left = 0;
        if (!done_ && !::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &left, nullptr)) left = 0;
        while (left > 0) {
            ::ResetEvent(event_.get());
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            DWORD got = 0;
            if (!::ReadFile(pipe_, buffer_.data(), std::min<DWORD>(left, DWORD(buffer_.size())), nullptr,
                            &overlapped_) &&
                ::GetLastError() != ERROR_IO_PENDING)
                break;
            if (!::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE) || got == 0) break;
            sink(stream_, ProcessBytes(buffer_.begin(), buffer_.begin() + got));
            left -= std::min(got, left);
        }
        finish();
    }

private:
    void stop() {
        if (pending_) {
            ::CancelIoEx(pipe_, &overlapped_);
            DWORD ignored = 0;
            ::GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
            pending_ = false;
        }
    }
    void finish() {
        stop();
        done_ = true;
    }

    HANDLE pipe_;
    int stream_;
    Handle event_;
    OVERLAPPED overlapped_{};
    std::array<std::uint8_t, 16384> buffer_;
    bool pending_ = false;
    bool done_ = false;
};

}  // namespace

namespace system {

std::uint32_t process_id(const Child& child) { return child.id; }

void close_input(Child& child) { child.input.reset(); }

Result<void> write_input(Child& child, const std::vector<std::uint8_t>& bytes) {
    if (!child.input) return make_error(os_error_text(ERROR_BROKEN_PIPE));
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD done = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!::WriteFile(child.input.get(), bytes.data() + written, count, &done, nullptr)) return last_failure();
        written += done;
    }
    return {};
}

// Reading ends when both outputs reach end-of-file, which comes when every holder of a pipe's other end has closed
// it, or, when asked, as soon as the child has ended, with what it wrote by then.
void read_outputs(Child& child, ReadUntil until, const std::function<void(int, ProcessBytes)>& sink) {
    const HANDLE ended = until == ReadUntil::OutputsCloseOrChildEnds ? child.process.get() : nullptr;
    {
        std::array<OutputReading, 2> readings{OutputReading(child.output.get(), 0),
                                              OutputReading(child.error_output.get(), 1)};
        for (auto& reading : readings) reading.start();
        while (!readings[0].done() || !readings[1].done()) {
            std::vector<HANDLE> waited;
            std::vector<OutputReading*> owners;
            for (auto& reading : readings)
                if (!reading.done()) {
                    waited.push_back(reading.event());
                    owners.push_back(&reading);
                }
            if (ended) waited.push_back(ended);
            const DWORD index =
                ::WaitForMultipleObjects(DWORD(waited.size()), waited.data(), FALSE, INFINITE) - WAIT_OBJECT_0;
            // The child has ended, or the wait failed, which would otherwise leave the host waiting for ever.
            if (index >= owners.size()) {
                for (auto& reading : readings) reading.take_the_rest(sink);
                break;
            }
            if (owners[index]->take(sink, false)) owners[index]->start();
        }
    }
    child.output.reset();
    child.error_output.reset();
}

// The process handle keeps the process object and its id, so there is nothing to collect later.
void await_end(Child& child) { ::WaitForSingleObject(child.process.get(), INFINITE); }

ProcessEnd wait_for_end(Child& child) {
    ::WaitForSingleObject(child.process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.process.get(), &code)) return ProcessEnd{};
    // An exit code above 2147483647 reads as a negative number.
    return ProcessEnd{static_cast<std::int32_t>(code), std::nullopt};
}

Result<void> kill(Child& child) {
    // The handle keeps the process object, so this never reaches another process that took over the id.
    if (!::TerminateProcess(child.process.get(), 1)) {
        // A child that has just ended, before the reader saw it, refuses with access denied.
        if (::WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0) return {};
        return last_failure();
    }
    return {};
}

bool has_folder_part(std::string_view program) { return program.find_first_of("\\/:") != std::string_view::npos; }

// "cmd" is looked for as "cmd.exe", as the system's own search does.
std::filesystem::path program_file_name(std::string_view program) {
    std::wstring name = to_wide(program);
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    return name;
}

bool is_program_file(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::filesystem::path> new_path_folders(const ProcessOptions& options) {
    auto path = variable_in(options.variables, L"PATH");
    if (!path) return {};
    return split_path_variable(*path);
}

// The program's own folder is not searched: an installer runs from the Downloads folder, where a page can leave a
// cmd.exe of its own, so the interpreter comes from the system directory.
std::vector<std::filesystem::path> system_program_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto folder = system_folder(system_directory)) folders.push_back(*folder);
    if (auto folder = system_folder(windows_directory)) folders.push_back(*folder);
    return folders;
}

std::vector<std::filesystem::path> host_path_folders() {
    auto path = host_variable(L"PATH");
    if (!path) return {};
    return split_path_variable(*path);
}

}  // namespace system

Result<void> open_with_default_handler(std::string_view address) {
    // The handler may be a shell extension, which wants COM on the calling thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring target = to_wide(address);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // Wait for the handler to have been started, as this thread's COM goes when the call returns; never show a
    // dialog of the system's own.
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = target.c_str();
    request.nShow = SW_SHOWNORMAL;
    const bool opened = ::ShellExecuteExW(&request);
    const DWORD error = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!opened) return os_failure_of("cannot open `" + std::string(address) + "`", static_cast<int>(error));
    return {};
}

}  // namespace vexu::platform
