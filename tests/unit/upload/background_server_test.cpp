#include <gtest/gtest.h>

#include "tests/support/net/background_server.h"

namespace vexu::testing {
namespace {

// A window test that ended before its server's thread had begun to listen hung in the server's stop; stopping
// each server the moment it runs shows that one that is stopped at once still ends.
TEST(BackgroundServer, EndsWhenStoppedTheMomentItRuns) {
    for (int round = 0; round < 100; ++round) {
        httplib::Server server;
        ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
        BackgroundServer running(server);
    }
}

}  // namespace
}  // namespace vexu::testing
