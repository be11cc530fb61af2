// Measures the download command, sent to the upload group with a page that counts its channel scripts, against
// the curl command line on the same loopback HTTPS server, in one run: throughput to /dev/null and to a file for
// curl, to a file for the command, and the command's peak memory above an idle process for two body sizes, which
// shows whether memory grows with the body.
//
//   vexu_download_bench [MiB]          (default 1024)
//
// The command runs in a child process of its own (this program with "client" as its first argument), so that
// its memory figures are not mixed with the server's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands/upload/upload_group.h"
#include "tests/support/net/https_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexu::testing::net::HttpsServer;
using vexu::testing::net::TestCa;

constexpr std::size_t kMiB = 1024 * 1024;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts the channel's scripts in place of a page.
class CountingWebView final : public vexu::webview::WebView {
public:
    const std::string& label() const override { return label_; }
    void run_script(std::string script) override {
        ++scripts;
        bytes += script.size();
    }
    void navigate(const std::string&) override {}
    void evaluate(std::string, std::function<void(vexu::Result<std::string>)>) override {}
    void snapshot(std::filesystem::path, std::function<void(vexu::Result<void>)>) override {}
    vexu::Result<void> set_autofill(bool, bool) override { return {}; }

    std::uint64_t scripts = 0;
    std::uint64_t bytes = 0;

private:
    std::string label_ = "main";
};

// Runs each task at once on the calling thread, which is all the child has to do.
class InlineWorkers final : public vexu::commands::WorkerPool, public vexu::commands::HostServices {
public:
    void spawn(std::function<void()> task) override { task(); }
    vexu::commands::WorkerPool& workers() override { return *this; }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::string& identifier() const override { return identifier_; }

private:
    std::string identifier_ = "bench";
};

// The child: sends "plugin:upload|download" for URL into FILE trusting ROOTS, then writes "idle peak scripts"
// to REPORT.
int client(const std::string& url, const std::string& file, const std::string& roots_file, const std::string& report) {
    vexu::commands::UploadGroupOptions options;
    options.tls_roots_pem = read_text(roots_file);
    vexu::commands::UploadGroup group(options);
    InlineWorkers workers;
    if (!group.initialise(workers)) return 1;
    auto view = std::make_shared<CountingWebView>();
    long idle = status_kib("VmRSS");

    vexu::commands::Invocation invocation;
    invocation.full_name = "plugin:upload|download";
    invocation.command = "download";
    invocation.body = vexu::commands::Json{
        {"url", url}, {"filePath", file}, {"headers", vexu::commands::Json::object()}, {"onProgress", "__CHANNEL__:1"}};
    invocation.webview = view;
    std::string failure;
    bool answered = false;
    group.handle(std::move(invocation), vexu::commands::Answer([&](vexu::commands::Outcome outcome) {
                     answered = true;
                     if (auto* failed = std::get_if<vexu::commands::Failure>(&outcome)) failure = failed->value.dump();
                 }));
    if (!answered || !failure.empty()) {
        std::cerr << "download failed: " << failure << "\n";
        return 1;
    }
    std::ofstream(report) << idle << " " << status_kib("VmHWM") << " " << fs::file_size(file) << " " << view->scripts
                          << "\n";
    return 0;
}

// Runs a program and waits for it; returns the seconds it took.
double run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << arguments[0] << "\n";
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << arguments[0] << " failed\n";
        std::exit(1);
    }
    return seconds;
}

struct ClientFigures {
    double seconds;
    long idle_kib;
    long peak_kib;
    std::uint64_t bytes;
    std::uint64_t scripts;  // progress messages and the end record
};

ClientFigures run_client(const std::string& self, const std::string& url, const fs::path& folder,
                         const fs::path& roots) {
    fs::path file = folder / "command.bin";
    fs::path report = folder / "report.txt";
    ClientFigures figures{};
    figures.seconds = run({self, "client", url, file.string(), roots.string(), report.string()});
    std::ifstream(report) >> figures.idle_kib >> figures.peak_kib >> figures.bytes >> figures.scripts;
    fs::remove(file);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "client") return client(argv[2], argv[3], argv[4], argv[5]);
    std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
    std::size_t small_mib = std::max<std::size_t>(1, mib / 16);

    // The body: one MiB of varied bytes, repeated.
    auto pattern = std::make_shared<std::string>(kMiB, '\0');
    for (std::size_t i = 0; i < pattern->size(); ++i) (*pattern)[i] = static_cast<char>(i * 131 + i / 4099);

    TestCa ca;
    HttpsServer server(ca.issue());
    server.get(R"(/bytes/(\d+))", [pattern](const httplib::Request& request, httplib::Response& response) {
        std::size_t size = std::stoull(request.matches[1]) * kMiB;
        response.set_content_provider(size, "application/octet-stream",
                                      [pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          std::size_t at = offset % kMiB;
                                          return sink.write(pattern->data() + at, std::min(length, kMiB - at));
                                      });
    });
    server.start();

    std::string temporary = (fs::temp_directory_path() / "vexu-download-bench-XXXXXX").string();
    if (mkdtemp(temporary.data()) == nullptr) return 1;
    fs::path folder = temporary;
    fs::path roots = folder / "roots.pem";
    std::ofstream(roots) << ca.root_pem();

    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string url = server.url("/bytes/" + std::to_string(mib));
    double bytes = static_cast<double>(mib * kMiB);
    auto rate = [](double b, double s) { return b / s / kMiB; };

    double curl_null = run({"curl", "-sS", "--cacert", roots.string(), "-o", "/dev/null", url});
    fs::path curl_file = folder / "curl.bin";
    double curl_to_file = run({"curl", "-sS", "--cacert", roots.string(), "-o", curl_file.string(), url});
    fs::remove(curl_file);
    ClientFigures command = run_client(self, url, folder, roots);
    ClientFigures small = run_client(self, server.url("/bytes/" + std::to_string(small_mib)), folder, roots);
    fs::remove_all(folder);

    if (command.bytes != mib * kMiB) {
        std::cerr << "the command wrote " << command.bytes << " bytes, not " << mib * kMiB << "\n";
        return 1;
    }
    std::printf("body: %zu MiB over loopback HTTPS\n", mib);
    std::printf("curl to /dev/null:   %8.1f MiB/s\n", rate(bytes, curl_null));
    std::printf("curl to a file:      %8.1f MiB/s\n", rate(bytes, curl_to_file));
    std::printf("command to a file:   %8.1f MiB/s  (%llu channel scripts)\n", rate(bytes, command.seconds),
                static_cast<unsigned long long>(command.scripts));
    std::printf("ratio command / curl to a file:    %.3f (target >= 0.9)\n", curl_to_file / command.seconds);
    std::printf("ratio command / curl to /dev/null: %.3f\n", curl_null / command.seconds);
    std::printf("command peak memory above idle: %.1f MiB for %zu MiB, %.1f MiB for %zu MiB (target < 16)\n",
                (command.peak_kib - command.idle_kib) / 1024.0, mib, (small.peak_kib - small.idle_kib) / 1024.0,
                small_mib);
    return 0;
}
