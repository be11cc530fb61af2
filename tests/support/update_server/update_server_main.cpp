// The local update server for the end-to-end tests and the demo. It serves "/browser/latest?os=win" over HTTPS
// with a certificate for the update host, behind a forwarding proxy that the installer reaches through
// HTTPS_PROXY, so the installer keeps its real address. It prints one line, "proxy URL", once both listen, and
// serves until it is sent SIGINT or SIGTERM, or the process that started it ends.
//
//   vexu-update-server --host HOST --certificate PEM --key PEM --setup FILE [--answer ANSWER]
//
// ANSWER is one of file, slow, 404, late-404, cut, endless-404. "slow" sends the file in sixteen pieces a tenth of
// a second apart, so a person or a test sees the progress; "late-404" is a 404 that comes two seconds late.
// "endless-404" is a 404 whose body goes on, as far as a client reads it, for 1 GiB.
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/net/connect_proxy.h"
#include "tests/support/net/https_server.h"
#include "tests/support/net/test_ca.h"

namespace {

using namespace vexu::testing::net;

int usage(const char* why) {
    std::fprintf(stderr,
                 "vexu-update-server: %s\nusage: vexu-update-server --host HOST --certificate PEM --key PEM "
                 "--setup FILE [--answer file|slow|404|late-404|cut|endless-404]\n",
                 why);
    return 2;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

Handler serve_slowly(std::string body) {
    return [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        std::size_t piece = body.size() / 16 + 1;
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [body, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          std::size_t length = std::min(piece, body.size() - offset);
                                          return sink.write(body.data() + offset, length);
                                      });
    };
}

Handler serve_endless_error() {
    return [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("text/html", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string piece(16384, 'x');
            if ((*sent += piece.size()) > (std::size_t(1) << 30)) {
                sink.done();
                return true;
            }
            return sink.write(piece.data(), piece.size());
        });
    };
}

// Only the installer's own request is answered; anything else is a 404, as a real update server would do.
Handler latest_setup(Handler answer) {
    return [answer = std::move(answer)](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("os") != "win") {
            response.status = 404;
            response.set_content("Not Found", "text/plain");
            return;
        }
        answer(request, response);
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Whoever started the server takes it along when it goes, even when it dies before it can stop the server.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::map<std::string, std::string> options{{"--answer", "file"}};
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    if (argc % 2 == 0) return usage("every option takes a value");
    for (const char* required : {"--host", "--certificate", "--key", "--setup"})
        if (options.count(required) == 0) return usage("missing option");

    auto identity = read_server_identity(options["--certificate"], options["--key"]);
    if (!identity) return usage("cannot read the certificate or its key");
    auto setup = read_file(options["--setup"]);
    if (!setup) return usage("cannot read the setup program");

    Handler answer;
    if (options["--answer"] == "file")
        answer = serve_body(*setup);
    else if (options["--answer"] == "slow")
        answer = serve_slowly(*setup);
    else if (options["--answer"] == "404")
        answer = serve_status(404, "Not Found");
    else if (options["--answer"] == "late-404")
        answer = [not_found = serve_status(404, "Not Found")](const httplib::Request& request,
                                                              httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            not_found(request, response);
        };
    else if (options["--answer"] == "cut")
        answer = serve_cut(setup->substr(0, setup->size() / 2), setup->size());
    else if (options["--answer"] == "endless-404")
        answer = serve_endless_error();
    else
        return usage("--answer is one of file, slow, 404, late-404, cut, endless-404");

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    HttpsServer server(std::move(*identity));
    server.get("/browser/latest", latest_setup(answer));
    server.start();

    std::string host = options["--host"];
    int server_port = server.port();
    // Only the update host is reachable, as on a machine whose one way out is this proxy.
    ConnectProxy proxy([server_port, host](const std::string& asked, int port) {
        return asked == host && port == 443 ? server_port : 0;
    });
    proxy.start();

    std::printf("proxy %s\n", proxy.url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop, &received);
    proxy.stop();
    server.stop();
    return 0;
}
