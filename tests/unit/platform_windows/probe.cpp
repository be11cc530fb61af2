// A small Windows program that the platform tests start to see what a started program gets and how it ends.
//
//   probe                 writes "ran" to a file beside itself, named after itself plus ".ran"
//   probe name            prints "probe" (tells this program from a system program of the same name)
//   probe print OUT ERR   prints OUT on standard output and ERR on standard error
//   probe echo            copies standard input to standard output, line by line, until end-of-file
//   probe flood N         writes N bytes to standard output and to standard error, alternating
//   probe env NAME        prints the variable's value, or "<unset>"
//   probe handle N        prints "held" when N is a handle this process holds, "not held" otherwise
//   probe instance        starts a new instance of itself (which, without arguments, writes its marker)
//   probe linger STOP     starts "probe hold STOP" with its own standard handles, prints "started" and ends
//   probe hold STOP       waits (at most a minute) for the file STOP, then writes STOP.ended
//   probe fatal           fails through platform::fatal
//   probe exit N          ends through platform::end_process(N) while a static object waits to be destroyed
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/fatal.h"
#include "platform/program.h"
#include "platform/thread.h"

namespace {

// Armed only where the test wants to see that no destructor runs.
struct SaysWhenDestroyed {
    bool armed = false;
    ~SaysWhenDestroyed() {
        if (armed) std::fputs("destructor ran\n", stdout);
    }
} says_when_destroyed;

int write_marker() {
    std::vector<wchar_t> own(32768);
    DWORD length = ::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    std::wstring marker = std::wstring(own.data(), length) + L".ran";
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, "ran", 3, &written, nullptr);
    ::CloseHandle(file);
    return 0;
}

// The variable's value as UTF-8, which the C runtime's narrow getenv would give in the ANSI code page.
std::string variable(const std::string& name) {
    std::wstring wide_name(name.begin(), name.end());
    std::vector<wchar_t> value(32768);
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "<unset>";
    std::string text(length * 3, '\0');
    text.resize(::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length), text.data(),
                                      static_cast<int>(text.size()), nullptr, nullptr));
    return text;
}

std::wstring own_path() {
    std::vector<wchar_t> own(32768);
    DWORD length = ::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    return std::wstring(own.data(), length);
}

std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    out.resize(::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), int(out.size())));
    return out;
}

// Leaves a grandchild of the caller running that holds this program's standard handles, as a program started by
// cmd's start does.
int start_grandchild(const std::string& stop) {
    std::wstring command = L"\"" + own_path() + L"\" hold \"" + wide(stop) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    std::fputs("started", stdout);
    return 0;
}

int hold_until(const std::string& stop) {
    const std::wstring file = wide(stop);
    for (int attempt = 0; attempt < 600 && ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES; ++attempt)
        ::Sleep(100);
    HANDLE ended = ::CreateFileW((file + L".ended").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ended == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(ended);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Bytes pass as they are, without the C runtime's line-end translation.
    for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return write_marker();
    const std::string& mode = args[0];
    if (mode == "name") {
        std::fputs("probe", stdout);
    } else if (mode == "print" && args.size() == 3) {
        std::fputs(args[1].c_str(), stdout);
        std::fputs(args[2].c_str(), stderr);
    } else if (mode == "echo") {
        int c;
        while ((c = std::fgetc(stdin)) != EOF) {
            std::fputc(c, stdout);
            if (c == '\n') std::fflush(stdout);
        }
    } else if (mode == "flood" && args.size() == 2) {
        const long total = std::atol(args[1].c_str());
        const std::string block(4096, 'x');
        for (long done = 0; done < total; done += long(block.size())) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            std::fwrite(block.data(), 1, block.size(), stderr);
        }
    } else if (mode == "env" && args.size() == 2) {
        std::fputs(variable(args[1]).c_str(), stdout);
    } else if (mode == "handle" && args.size() == 2) {
        DWORD flags = 0;
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(args[1])));
        std::fputs(::GetHandleInformation(handle, &flags) ? "held" : "not held", stdout);
    } else if (mode == "instance") {
        if (!vexu::platform::start_program_instance()) return 1;
    } else if (mode == "linger" && args.size() == 2) {
        return start_grandchild(args[1]);
    } else if (mode == "hold" && args.size() == 2) {
        return hold_until(args[1]);
    } else if (mode == "fatal") {
        vexu::platform::set_thread_name("main");
        vexu::platform::fatal("the probe fails on purpose");
    } else if (mode == "exit" && args.size() == 2) {
        says_when_destroyed.armed = true;
        std::fputs("ending\n", stdout);
        vexu::platform::end_process(std::atoi(args[1].c_str()));
    } else {
        return 64;
    }
    return 0;
}
