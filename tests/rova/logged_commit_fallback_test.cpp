// rova_logged_commit where libuci has no logged commit: it commits through
// uci_commit.  The test runs with such a libuci preloaded (see
// CMakeLists.txt).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace rova_test {
namespace {

TEST(LoggedCommitFallback, CommitsThroughThePlainCommit) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "uci_logged_commit"), nullptr)
        << "the libuci in use has a logged commit: the preload did not take";
    Sandbox sandbox;
    sandbox.install("rova_net");
    Context ctx = sandbox.open();
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    EXPECT_EQ(rova_logged_commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(rova_logged_commit(ctx.get(), "rova_absent"), 1);

    Context fresh = sandbox.open();
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "wan", "metric")), "10");
}

} // namespace
} // namespace rova_test
