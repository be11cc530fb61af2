/*
 * Runs real downloads against HTTPS servers on the loopback address and checks four things: the
 * file on disk, the exact or leading error text, the progress messages, and the requests that the
 * servers and proxies recorded. A test registers its routes, starts the server and only then asks
 * it for a URL. The fixture's `fetch` runs the download and collects its messages in `messages_`,
 * while `fetch_error` reduces the outcome to its error text. The parameterised suites keep one
 * test body and vary a case struct or the name of an environment variable, which also names the
 * test.
 */
#include "commands/upload/download.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/os_error.h"

#include "tests/support/net/connect_proxy.h"
#include "tests/support/net/https_server.h"
#include "tests/unit/upload/download_fixture.h"

namespace vexu::commands::upload {
namespace {

using namespace testing;
using net::HttpsServer;
using net::ServerNames;

// `size` is the body's length in bytes; `chunked` picks an answer that declares no length, which
// changes the total the messages must carry.
struct BodyCase {
    const char* name;
    std::size_t size;
    bool chunked;
};

class DownloadBodyTest : public DownloadTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(DownloadBodyTest, WritesTheBodyAndReportsEveryPiece) {
    const auto& param = GetParam();
    // The received bytes are compared with this same string, so a lost, repeated or reordered
    // piece shows up as long as the pattern differs there.
    std::string body = pattern_body(param.size);
    server_.get("/file", param.chunked ? net::serve_chunked(body, 1000) : net::serve_body(body));
    server_.start();

    auto result = fetch(server_.url("/file"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_TRUE(std::filesystem::exists(file_));
    EXPECT_EQ(read_file(file_), body);
    // Without a declared length the total is unknown and each message must carry 0. With one, as
    // in the 300'000 byte case, each message must carry 300000 from the first piece on.
    expect_consistent_messages(param.chunked ? 0 : param.size);
    // A message must report more than 0 bytes, so an empty body can have none. The file is still
    // expected to exist, which the check above covers for this case too.
    if (param.size == 0) {
        EXPECT_TRUE(messages_.empty());
    } else {
        // `expect_consistent_messages` passes on an empty list, so the presence of a message has
        // to be asserted separately, and `back()` needs it as well.
        ASSERT_FALSE(messages_.empty());
        EXPECT_EQ(messages_.back().progress_total, std::filesystem::file_size(file_));
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, DownloadBodyTest,
                         ::testing::Values(BodyCase{"ChunkedWithoutLength", 50'000, true},
                                           BodyCase{"DeclaredLength", 300'000, false}, BodyCase{"EmptyBody", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// `body` holds the bytes as the server sends them; `text` is the whole error message expected from
// them, not just its start.
struct StatusCase {
    const char* name;
    int status;
    std::string body;
    const char* content_type;
    std::string text;
};

class DownloadStatusTest : public DownloadTest, public ::testing::WithParamInterface<StatusCase> {};

// An error status is judged before the target is touched: its body goes into the error text and
// must neither create the file nor count as progress.
TEST_P(DownloadStatusTest, FailsWithTheStatusAndBodyAndCreatesNoFile) {
    const auto& param = GetParam();
    server_.get("/file", net::serve_status(param.status, param.body, param.content_type));
    server_.start();
    EXPECT_EQ(fetch_error(request(server_.url("/file"))), param.text);
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_TRUE(messages_.empty());
}

// In the Latin-1 case the single byte 0xE9 has to come out as the UTF-8 pair 0xC3 0xA9, so the
// body is converted by the charset in its Content-Type. An empty body leaves the message ending in
// the colon and the space.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DownloadStatusTest,
    ::testing::Values(StatusCase{"NotFound", 404, "Not Found", "text/plain",
                                 "request failed with status code 404: Not Found"},
                      StatusCase{"ServerErrorInLatin1", 500, "caf\xE9", "text/plain; charset=ISO-8859-1",
                                 "request failed with status code 500: caf\xC3\xA9"},
                      // A redirect status without a Location is an answer of its own.
                      StatusCase{"RedirectStatusWithoutLocation", 300, "choose", "text/plain",
                                 "request failed with status code 300: choose"},
                      StatusCase{"EmptyBody", 403, "", "text/plain", "request failed with status code 403: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A server whose error page never ends must not make the host keep it all: the text gets the first 64 KiB and the
// transfer ends there.
TEST_F(DownloadTest, AnEndlessErrorBodyEndsTheRequestWithItsFirst64KiB) {
    server_.get("/endless", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        // The provider is called again for each piece after this handler has returned, so the
        // count lives on the heap and is shared with the lambda instead of being a local of the
        // handler.
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("text/plain", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string piece(16384, 'x');
            // Ends by itself after 256 MiB, so that a client that reads on only fails the expectation below.
            if ((*sent += piece.size()) > (256u << 20)) {
                // Ends the chunked body properly, so the client sees a complete answer and not a
                // broken connection.
                sink.done();
                return true;
            }
            // Once the client has gone the write fails, and handing that false back makes httplib
            // stop calling the provider.
            return sink.write(piece.data(), piece.size());
        });
    });
    server_.start();
    // Four pieces of 16384 bytes make exactly 65536, so the text must hold four whole pieces; the
    // comparison is exact and one byte more or less fails.
    EXPECT_EQ(fetch_error(request(server_.url("/endless"))),
              "request failed with status code 404: " + std::string(64 * 1024, 'x'));
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(DownloadTest, FollowsARedirectToAnotherHost) {
    HttpsServer other(test_ca().issue(kNames));
    std::string body = pattern_body(30'000);
    other.get("/final", net::serve_body(body));
    other.start();
    // The target contains the other server's port, which is why that server is started before this
    // route is registered.
    server_.get("/start", net::serve_redirect(other.url("/final", "127.0.0.1")));
    server_.start();

    auto result = fetch(server_.url("/start", "localhost"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), body);
    // Only the final body counts: the redirect answer adds nothing to the sum or to the total,
    // which stays at 30000.
    expect_consistent_messages(body.size());
    auto received = other.requests();
    ASSERT_EQ(received.size(), 1u);
    // The Referer is the full first address with its path, even though the target is on another
    // host.
    EXPECT_EQ(received[0].header("Referer"), server_.url("/start", "localhost"));
}

// `redirects` is the number in the first "/hop/N" address and so the number of redirect answers
// before the file.
struct HopsCase {
    int redirects;
    bool succeeds;
};

class DownloadRedirectChainTest : public DownloadTest, public ::testing::WithParamInterface<HopsCase> {
protected:
    // "/hop/N" redirects to "/hop/N-1"; "/hop/0" is the file.
    void serve_hops() {
        // The expression's group captures the number as `matches[1]`. The Location sent back is
        // only a path, so the client also has to resolve it against the current address.
        server_.get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            int left = std::stoi(request.matches[1]);
            if (left == 0)
                response.set_content("arrived", "application/octet-stream");
            else
                response.set_redirect("/hop/" + std::to_string(left - 1), 302);
        });
        server_.start();
    }
};

// Nine redirects mean ten requests; the tenth redirect answer in a row is an error and its target
// is never requested.
TEST_P(DownloadRedirectChainTest, FollowsAtMostNineRedirectsInARow) {
    serve_hops();
    int redirects = GetParam().redirects;
    auto result = fetch(server_.url("/hop/" + std::to_string(redirects)));
    if (GetParam().succeeds) {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(read_file(file_), "arrived");
        // One request per redirect and one for the file: starting at "/hop/9", the server sees 9
        // down to 0, which is ten.
        EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(redirects + 1));
    } else {
        ASSERT_FALSE(result.ok());
        // The tenth redirect answer is the one for "/hop/<redirects - 9>".
        EXPECT_TRUE(starts_with(result.error().message, "error following redirect for url (" +
                                                            server_.url("/hop/" + std::to_string(redirects - 9)) + ")"))
            << result.error().message;
        EXPECT_FALSE(std::filesystem::exists(file_));
        // Starting at "/hop/12", the ten requests are 12 down to 3, and the error names "/hop/3",
        // as 12 - 9 = 3. "/hop/2" is not asked for. The count stays ten however long the chain is.
        EXPECT_EQ(server_.requests().size(), 10u);
    }
}

// 9 and 10 sit on either side of the limit; 12 shows that the download stops there and does not
// run to the end of the chain.
INSTANTIATE_TEST_SUITE_P(Chains, DownloadRedirectChainTest,
                         ::testing::Values(HopsCase{1, true}, HopsCase{9, true}, HopsCase{10, false},
                                           HopsCase{12, false}),
                         [](const auto& info) { return "Redirects" + std::to_string(info.param.redirects); });

TEST_F(DownloadTest, RefererLeavesOutCredentialsAndFragment) {
    server_.get("/a", net::serve_redirect("/b"));
    server_.get("/b", net::serve_body("done"));
    server_.start();
    std::string address = server_.url("/a?x=1");
    address.insert(std::string("https://").size(), "user:secret@");

    auto result = fetch(address + "#part");
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[0].has_header("Referer"));
    // The query stays in the Referer; only the credentials and the "#part" added for the fetch are
    // gone. The first request has no Referer, since nothing led to it.
    EXPECT_EQ(received[1].header("Referer"), server_.url("/a?x=1"));
}

// The redirect's target, from an address on "localhost": where the credentials go and where they do not.
struct CredentialCase {
    const char* name;
    const char* host;  // of the other server, on a port of its own
};

class DownloadCredentialTest : public DownloadTest, public ::testing::WithParamInterface<CredentialCase> {};

// The chain is "/a" to "/b" on the same server, then "/c" on the other one, so a single download
// shows both a redirect that keeps the credentials and one that drops them.
TEST_P(DownloadCredentialTest, CredentialHeadersStayWithTheirOrigin) {
    HttpsServer other(test_ca().issue(kNames));
    other.get("/c", net::serve_body("done"));
    other.start();
    server_.get("/a", net::serve_redirect("/b"));
    // The other server has its own port in both cases. With "localhost" the host is unchanged and
    // the port alone must make it another origin.
    server_.get("/b", net::serve_redirect(other.url("/c", GetParam().host)));
    server_.start();
    auto with_credentials = request(server_.url("/a", "localhost"));
    with_credentials.headers = {{"Authorization", "Bearer token"},
                                {"Cookie", "session=1"},
                                {"Proxy-Authorization", "Basic eA=="},
                                {"X-Kept", "yes"}};

    auto result = fetch(with_credentials);
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto same_origin = server_.requests();
    ASSERT_EQ(same_origin.size(), 2u);
    // Index 1 is the request for "/b", the one sent after a redirect within the same origin.
    EXPECT_EQ(same_origin[1].header("Authorization"), "Bearer token");
    EXPECT_EQ(same_origin[1].header("Cookie"), "session=1");
    auto other_origin = other.requests();
    ASSERT_EQ(other_origin.size(), 1u);
    for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization"})
        EXPECT_FALSE(other_origin[0].has_header(name)) << name;
    // An ordinary header crosses to the other origin, so the download removes the credential
    // headers by name and does not drop the caller's whole list.
    EXPECT_EQ(other_origin[0].header("X-Kept"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Targets, DownloadCredentialTest,
                         ::testing::Values(CredentialCase{"AnotherHost", "127.0.0.1"},
                                           CredentialCase{"AnotherPortOfTheSameHost", "localhost"}),
                         [](const auto& info) { return std::string(info.param.name); });

// `method` and `body` describe the second request; the first is a POST with "payload" in each
// case.
struct MethodCase {
    int status;
    const char* method;  // of the request that follows the redirect
    const char* body;
};

class DownloadRedirectMethodTest : public DownloadTest, public ::testing::WithParamInterface<MethodCase> {};

// After 301, 302 and 303 the POST turns into a GET and its body is dropped; after 307 and 308 both
// method and body are repeated.
TEST_P(DownloadRedirectMethodTest, PostFollowsTheRedirectAsBrowsersDo) {
    server_.post("/from", net::serve_redirect("/to", GetParam().status));
    // The target answers both methods, so a wrong choice shows up in the recorded method and not
    // as a failed download.
    server_.get("/to", net::serve_body("done"));
    server_.post("/to", net::serve_body("done"));
    server_.start();
    auto post = request(server_.url("/from"));
    // Setting a body is what makes the request a POST; `request()` leaves it unset, which gives a
    // GET.
    post.body = "payload";

    auto result = fetch(post);
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "payload");
    EXPECT_EQ(received[1].method, GetParam().method);
    EXPECT_EQ(received[1].body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Statuses, DownloadRedirectMethodTest,
                         ::testing::Values(MethodCase{301, "GET", ""}, MethodCase{302, "GET", ""},
                                           MethodCase{303, "GET", ""}, MethodCase{307, "POST", "payload"},
                                           MethodCase{308, "POST", "payload"}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST_F(DownloadTest, SendsAcceptAndTheGivenHeadersOnly) {
    server_.get("/file", net::serve_body("done"));
    server_.start();
    auto get = request(server_.url("/file"));
    get.headers = {{"X-Custom", "one"}};

    auto result = fetch(get);
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    const auto& headers = received[0];
    EXPECT_EQ(headers.method, "GET");
    EXPECT_EQ(headers.header("Accept"), "*/*");
    EXPECT_EQ(headers.header("X-Custom"), "one");
    // These are headers an HTTP client may add by itself. Host and others that the protocol itself
    // needs are not looked at.
    for (const char* absent : {"User-Agent", "Accept-Encoding", "Referer", "Expect", "Content-Type"})
        EXPECT_FALSE(headers.has_header(absent)) << absent;
}

TEST_F(DownloadTest, PostsTheBodyWithoutAContentTypeOfItsOwn) {
    server_.post("/file", net::serve_body("done"));
    server_.start();
    auto post = request(server_.url("/file"));
    post.body = std::string(4000, 'b');  // long enough for libcurl to want an Expect header
    post.headers = {{"Accept", "application/json"}};

    auto result = fetch(post);
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, *post.body);
    EXPECT_EQ(received[0].headers.count("Accept"), 1u);
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    // libcurl labels a POST body as form data unless told otherwise, so the download has to
    // suppress that header.
    EXPECT_FALSE(received[0].has_header("Content-Type"));
    EXPECT_FALSE(received[0].has_header("Expect"));
}

TEST_F(DownloadTest, TakesTheBodyAsItComes) {
    // The text starts with the two gzip signature bytes but is no valid gzip stream. A client that
    // tried to decode it would fail, so success with identical bytes shows that the encoding was
    // ignored.
    const std::string encoded = "\x1f\x8b not really compressed";
    server_.get("/file", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(encoded, "application/octet-stream");
    });
    server_.start();
    auto result = fetch(server_.url("/file"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), encoded);
}

TEST_F(DownloadTest, TruncatesAnExistingFileEvenWhenTheDownloadFails) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and no
    // longer holds the file open when the download starts.
    std::ofstream(file_) << "an older download, longer than anything that arrives now";
    // The server declares 1000 bytes and sends none: the answer is good enough for the file to be
    // opened, and the failure comes only afterwards.
    server_.get("/file", net::serve_cut("", 1000));
    server_.start();
    std::string error = fetch_error(request(server_.url("/file")));
    EXPECT_TRUE(starts_with(error, "request or response body error for url (" + server_.url("/file") + ")")) << error;
    // Unlike an error status, a transfer that breaks after a good status leaves the file behind,
    // here emptied of its older content.
    ASSERT_TRUE(std::filesystem::exists(file_));
    EXPECT_EQ(std::filesystem::file_size(file_), 0u);
}

TEST_F(DownloadTest, ConnectionCutMidBodyKeepsWhatArrived) {
    std::string sent = pattern_body(20'000);
    server_.get("/file", net::serve_cut(sent, 50'000));
    server_.start();
    std::string error = fetch_error(request(server_.url("/file")));
    EXPECT_TRUE(starts_with(error, "request or response body error for url (" + server_.url("/file") + ")")) << error;
    EXPECT_EQ(read_file(file_), sent);
    // The messages carry the declared 50000 as their total, while the last running sum stops at
    // the 20000 bytes that arrived.
    expect_consistent_messages(50'000);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().progress_total, sent.size());
}

TEST_F(DownloadTest, ReportsPiecesWhileTheBodyIsStillArriving) {
    std::string body = pattern_body(64'000);
    server_.get("/file", net::serve_stalled(body, server_.stall_gate()));
    server_.start();
    // The server holds back the second half until the first half has been reported, so a download that only
    // reported at the end would never finish.
    on_progress_ = [this, half = body.size() / 2](const Progress& progress) {
        // The exact comparison works because no byte past the first 32000 can arrive while the
        // gate is shut, so the running sum must land on 32000 however the pieces are split.
        if (progress.progress_total == half) server_.stall_gate().open();
    };
    auto result = fetch(server_.url("/file"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), body);
}

// `prefix` is only the start of the expected message, so the detail that follows it is left open.
struct BuilderCase {
    const char* name;
    std::string path_or_url;  // a path is put after the server's address
    std::map<std::string, std::string> headers;
    std::string prefix;  // "@" stands for the request's URL
};

class DownloadBuilderTest : public DownloadTest, public ::testing::WithParamInterface<BuilderCase> {};

TEST_P(DownloadBuilderTest, FailsBeforeAnythingIsSent) {
    server_.get("/file", net::serve_body("never"));
    server_.start();
    const auto& param = GetParam();
    // "/file" gets the running server's address in front; "file" and the ftp address are used as
    // they stand, since their form is what is being refused.
    std::string url = param.path_or_url[0] == '/' ? server_.url(param.path_or_url) : param.path_or_url;
    auto bad = request(url);
    bad.headers = param.headers;
    std::string prefix = param.prefix;
    // The port is known only once the server runs, so the URL is filled in here. A prefix without
    // "@", as for the relative URL, is left alone.
    if (auto at = prefix.find('@'); at != std::string::npos) prefix.replace(at, 1, url);

    std::string error = fetch_error(bad);
    EXPECT_TRUE(starts_with(error, prefix)) << error;
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

// If the value with the line break got through, "Injected: 1" would become a header line of its
// own; it has to be refused, not shortened.
INSTANTIATE_TEST_SUITE_P(
    Requests, DownloadBuilderTest,
    ::testing::Values(
        BuilderCase{"HeaderNameWithSpace", "/file", {{"Bad Name", "v"}}, "builder error for url (@)"},
        BuilderCase{"HeaderValueWithLineBreak", "/file", {{"X-Evil", "a\r\nInjected: 1"}}, "builder error for url (@)"},
        BuilderCase{"EmptyHeaderName", "/file", {{"", "v"}}, "builder error for url (@)"},
        BuilderCase{"RelativeUrl", "file", {}, "builder error"},
        BuilderCase{"OtherScheme", "ftp://127.0.0.1/file", {}, "builder error for url (@)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The identity comes from a function so that its certificate is issued when the test runs, not
// when the cases are registered.
struct TlsCase {
    const char* name;
    std::function<net::ServerIdentity()> identity;
};

class DownloadTlsTest : public DownloadTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(DownloadTlsTest, RefusesAServerItCannotVerify) {
    HttpsServer wrong(GetParam().identity());
    wrong.get("/file", net::serve_body("never"));
    wrong.start();
    std::string url = wrong.url("/file");
    std::string error = fetch_error(request(url));
    // The request is sent only after the TLS handshake has succeeded, so a refused certificate is
    // a sending error and the server records no request.
    EXPECT_TRUE(starts_with(error, "error sending request for url (" + url + ")")) << error;
    EXPECT_TRUE(wrong.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

INSTANTIATE_TEST_SUITE_P(Certificates, DownloadTlsTest,
                         ::testing::Values(TlsCase{"ForAnotherHost",
                                                   [] {
                                                       // The trusted CA signs this one, so the name is the
                                                       // only thing wrong with it.
                                                       return test_ca().issue(ServerNames{{"other.example"}, {}});
                                                   }},
                                           // The server's name and another address, not the one it is reached at.
                                           TlsCase{
                                               "ForAnotherAddress",
                                               [] {
                                                   return test_ca().issue(ServerNames{{"localhost"}, {"127.0.0.2"}});
                                               }},
                                           TlsCase{"FromAnUntrustedCa",
                                                   [] {
                                                       // The names are right here and only the issuer is
                                                       // unknown to the client. Being static, this CA is
                                                       // created on first use and lasts until the program
                                                       // ends.
                                                       static net::TestCa stranger("Stranger Root");
                                                       return stranger.issue(kNames);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    std::string path;        // relative to the test's folder unless absolute
    std::string text;        // "@" stands for the file's path
    bool fails_on_creation;  // then not one piece is reported
};

class DownloadFileErrorTest : public DownloadTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DownloadFileErrorTest, FailsWithTheSystemsText) {
    server_.get("/file", net::serve_body(pattern_body(40'000)));
    server_.start();
    auto target = request(server_.url("/file"));
    const std::string& path = GetParam().path;
    // A leading slash marks an absolute path such as "/dev/full"; anything else is placed inside
    // the test's folder.
    target.file_path = path[0] == '/' ? std::filesystem::path(path) : home_.tmp() / path;
    std::string text = GetParam().text;
    if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, target.file_path.string());
    // The whole text is compared, so a system error must arrive as it is, with no prefix or URL
    // added.
    EXPECT_EQ(fetch_error(target), text);
    if (GetParam().fails_on_creation) {
        EXPECT_TRUE(messages_.empty());
    }
}

#ifdef _WIN32
// Windows words its messages in the system's language, so the text for error 3 is looked up at run
// time and not written out here.
INSTANTIATE_TEST_SUITE_P(
    Files, DownloadFileErrorTest,
    ::testing::Values(FileCase{"MissingFolder", "no\\such\\folder\\file", platform::os_error_text(3), true},
                      FileCase{"Folder", ".", "refusing to write `@`: it is not a regular file", true}),
    [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Files, DownloadFileErrorTest,
    ::testing::Values(FileCase{"MissingFolder", "no/such/folder/file", "No such file or directory (os error 2)", true},
                      // A device is not a file a download may write, so no write ever reaches it.
                      FileCase{"Device", "/dev/full", "refusing to write `@`: it is not a regular file", true}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// The lambda asks for the server's port when the proxy needs it and not when the fixture is built,
// so the proxy can exist before the server has started. Any other host gets 0, which means there
// is nowhere to connect.
class DownloadProxyTest : public DownloadTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Sends "update.vexu.test" to the test's server, wherever the proxy is asked to connect.
    net::ConnectProxy proxy_{
        [this](const std::string& host, int) { return host == "update.vexu.test" ? server_.port() : 0; }};
};

TEST_P(DownloadProxyTest, ReachesTheServerThroughTheProxy) {
    std::string body = pattern_body(20'000);
    server_.get("/browser/latest", net::serve_body(body));
    server_.start();
    proxy_.start();
    environment_.set(GetParam(), proxy_.url());

    // The top-level domain .test is reserved and does not resolve publicly, so arriving at all
    // depends on the proxy taking the name. The certificate is still checked against
    // update.vexu.test, one of the names in `kNames`.
    auto result = fetch("https://update.vexu.test/browser/latest?os=win");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), body);
    // The URL has no port, so the CONNECT line must carry the https default 443, although the
    // proxy then leads to the server's real port.
    EXPECT_EQ(proxy_.request_lines(), std::vector<std::string>{"CONNECT update.vexu.test:443 HTTP/1.1"});
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    // The server sees a path and query, not a whole URL, because the request travels inside the
    // tunnel.
    EXPECT_EQ(received[0].path, "/browser/latest?os=win");
}

INSTANTIATE_TEST_SUITE_P(Variables, DownloadProxyTest,
                         ::testing::Values("HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"),
                         [](const auto& info) { return std::string(info.param); });

// A suite of its own lets the proxy fixture be reused with the exemption variables; sharing the
// suite would run each test with both sets of names.
class DownloadNoProxyTest : public DownloadProxyTest {};

TEST_P(DownloadNoProxyTest, GoesDirectToExemptHosts) {
    server_.get("/file", net::serve_body("direct"));
    server_.start();
    proxy_.start();
    environment_.set("HTTPS_PROXY", proxy_.url());
    environment_.set(GetParam(), "127.0.0.1");

    auto result = fetch(server_.url("/file"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), "direct");
    EXPECT_TRUE(proxy_.request_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Variables, DownloadNoProxyTest, ::testing::Values("NO_PROXY", "no_proxy"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(DownloadTest, ARedirectFromASecureAddressToAPlainOneIsRefused) {
    net::ConnectProxy proxy([](const std::string&, int) { return 0; });
    proxy.start();
    // Plain requests would go through this proxy, so its empty record below shows that the
    // redirect's target was not contacted.
    environment_.set("HTTP_PROXY", proxy.url());
    server_.get("/a", net::serve_redirect("http://plain.vexu.test/b"));
    server_.start();

    // The message names the secure address that answered with the redirect and, in brackets, the
    // plain one that was refused.
    EXPECT_EQ(fetch_error(request(server_.url("/a"))),
              "error following redirect for url (" + server_.url("/a") +
                  "): refusing to follow a redirect from https to plain http (http://plain.vexu.test/b)");
    // Nothing went out over plain text, and no file was made.
    EXPECT_TRUE(proxy.request_heads().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(DownloadTest, SendsAHeaderWithAnEmptyValue) {
    // The test server drops empty headers, so the proxy is the one to look.
    net::ConnectProxy proxy([](const std::string&, int) { return 0; });
    proxy.start();
    environment_.set("HTTP_PROXY", proxy.url());
    auto plain = request("http://plain.vexu.test/file");
    plain.headers = {{"X-Empty", ""}};

    // The lambda's 0 makes the proxy answer 403 with an empty body. The download is meant to fail
    // here; the request head it sent is what counts.
    EXPECT_EQ(fetch_error(plain), "request failed with status code 403: ");
    auto heads = proxy.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    // The match needs the name at the start of a line and nothing after the colon. libcurl takes
    // "Name:" without a value as an order to leave that header out, so an empty value needs its
    // own handling in the download.
    EXPECT_NE(heads[0].find("\r\nX-Empty:\r\n"), std::string::npos) << heads[0];
}

// Windows's variable names ignore case, so there HTTP_PROXY is http_proxy, which counts under a CGI server too.
#ifndef _WIN32
TEST_F(DownloadTest, UpperCaseHttpProxyIsIgnoredUnderACgiServer) {
    net::ConnectProxy proxy([](const std::string&, int) { return 0; });
    proxy.start();
    environment_.set("HTTP_PROXY", proxy.url());
    // REQUEST_METHOD is how a program can tell that it runs under CGI. There a request's own Proxy
    // header arrives as HTTP_PROXY, so that variable may come from a remote client and must not
    // choose the proxy.
    environment_.set("REQUEST_METHOD", "GET");
    server_.start();

    // Plain HTTP to the TLS server fails one way or another; what matters is that it went there directly.
    EXPECT_FALSE(fetch("http://127.0.0.1:" + std::to_string(server_.port()) + "/file").ok());
    // No route is registered, as the server only has to listen; an empty proxy record is the proof
    // that HTTP_PROXY was ignored.
    EXPECT_TRUE(proxy.request_lines().empty());
}
#endif

}  // namespace
}  // namespace vexu::commands::upload
