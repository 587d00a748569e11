// rova_commit and rova_logged_commit: one package's changes saved, read
// back in a new context, and nothing else saved.
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Runs one set of tests over both commit functions, with commit_kinds giving each function and a
// pointer to the call counter it should raise. The fixture's commit and reached pick these out
// through GetParam, so the test bodies name neither function. A test changes packages in ctx,
// commits one and then checks through read_fresh, whose new context sees what was saved and not
// what is still pending in ctx. SetUp clears the counters first, since they are shared by the
// whole process.
struct CommitKind {
    const char *name;
    int (*commit)(uci_context *, const char *);
    // The interposed libuci function that it reaches.
    int interposed_calls::*reached;
};

const CommitKind commit_kinds[] = {
    {"plain", rova_commit, &interposed_calls::commit},
    {"logged", rova_logged_commit, &interposed_calls::logged_commit},
};

// GoogleTest finds this overload through the argument's namespace and prints the kind's name in
// failure messages, in place of the struct's raw bytes.
void PrintTo(const CommitKind &kind, std::ostream *out) {
    *out << kind.name;
}

class Commit : public ::testing::TestWithParam<CommitKind> {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
        sandbox.install("rova_other");
        ctx = sandbox.open();
    }

    int commit(uci_context *c, const char *package) { return GetParam().commit(c, package); }
    // The dot and the call bind tighter than .*, so GetParam().reached is evaluated first and then
    // selects the counter in the global interposed_calls object.
    int reached() const { return interposed_calls.*GetParam().reached; }

    // Gives nullopt if the section or option is not in the saved package. Reading through ctx
    // instead would also show uncommitted changes and prove nothing about the file.
    std::optional<std::string> read_fresh(const char *package, const char *section,
                                          const char *option) {
        Context fresh = sandbox.open();
        return take(rova_get_option(fresh.get(), package, section, option));
    }

    Sandbox sandbox;
    Context ctx;
};

// The returned name becomes the last part of the test's name, as in
// Kinds/Commit.OnlyTheNamedPackageIsCommitted/plain. GoogleTest needs these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, Commit, ::testing::ValuesIn(commit_kinds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Commit, CommittedChangesAreReadInANewContext) {
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    ASSERT_EQ(rova_add_option_int(ctx.get(), "rova_net", "lan", "mtu", 1400), 0);
    ASSERT_EQ(rova_add_list_option(ctx.get(), "rova_net", "lan", "dns", "8.8.8.8"), 0);
    ASSERT_EQ(rova_del_list_option(ctx.get(), "rova_net", "lan", "dns", "1.1.1.1"), 0);
    ASSERT_EQ(rova_delete(ctx.get(), "rova_net", "lan", "proto"), 0);
    EXPECT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(reached(), 1);

    EXPECT_EQ(read_fresh("rova_net", "wan", "metric"), "10");
    EXPECT_EQ(read_fresh("rova_net", "lan", "mtu"), "1400");
    EXPECT_EQ(read_fresh("rova_net", "lan", "dns"), "9.9.9.9 8.8.8.8");
    EXPECT_EQ(read_fresh("rova_net", "lan", "proto"), std::nullopt);
    // An option that no call touched must come through the rewrite of the file unchanged.
    EXPECT_EQ(read_fresh("rova_net", "lan", "ifname"), "eth0");
}

// The second change and commit go through the same context as the first, so a commit must leave
// the package readable and writable there. The value 20 in a fresh context shows that the second
// commit saved too.
TEST_P(Commit, TheContextServesFurtherCallsAfterACommit) {
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    ASSERT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "wan", "metric")), "10");
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "20"), 0);
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "wan", "metric")), "20");
    EXPECT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(read_fresh("rova_net", "wan", "metric"), "20");
}

TEST_P(Commit, UncommittedChangesAreDroppedWithTheContext) {
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    ASSERT_EQ(rova_delete(ctx.get(), "rova_net", "lan", nullptr), 0);
    // Taken while both changes are pending, so the comparison below shows that releasing the
    // context does not write them out.
    const std::string before = sandbox.read("rova_net");
    // Releases the context, and with it the only copy of the pending changes.
    ctx.reset();
    EXPECT_EQ(read_fresh("rova_net", "wan", "metric"), std::nullopt);
    EXPECT_EQ(read_fresh("rova_net", "lan", "ifname"), "eth0");
    EXPECT_EQ(sandbox.read("rova_net"), before);
    EXPECT_EQ(reached(), 0);
}

TEST_P(Commit, OnlyTheNamedPackageIsCommitted) {
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_other", "item", "colour", "blue"), 0);
    EXPECT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_STREQ(interposed_record.commit_package, "rova_net");

    EXPECT_EQ(read_fresh("rova_net", "wan", "metric"), "10");
    // The file still has the old colour while ctx already answers blue, so the commit of rova_net
    // neither saved nor discarded the other package's change.
    EXPECT_EQ(read_fresh("rova_other", "item", "colour"), "red");
    // Still pending in the context, and committed by a call of its own.
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_other", "item", "colour")), "blue");
    EXPECT_EQ(commit(ctx.get(), "rova_other"), 0);
    EXPECT_EQ(read_fresh("rova_other", "item", "colour"), "blue");
}

TEST_P(Commit, APackageWithoutChangesIsCommittedAsItIs) {
    // Not loaded yet: the commit's own lookup loads it.
    EXPECT_FALSE(is_loaded(ctx.get(), "rova_net"));
    EXPECT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(reached(), 1);
    EXPECT_EQ(interposed_record.commit_result, 0);
    EXPECT_TRUE(is_loaded(ctx.get(), "rova_net"));
    EXPECT_EQ(read_fresh("rova_net", "lan", "dns"), "1.1.1.1 9.9.9.9");
}

TEST_P(Commit, AnUnloadablePackageReturnsOneSilently) {
    Output out = capture_output([&] { EXPECT_EQ(commit(ctx.get(), "rova_absent"), 1); });
    EXPECT_TRUE(out.empty()) << out.err;
    EXPECT_EQ(reached(), 0);
    // A failed lookup must stop the call before either of libuci's commit functions, not just
    // before the one for this kind.
    EXPECT_EQ(interposed_calls.commit + interposed_calls.logged_commit, 0);
    // The error stays in the context for the caller to print.
    Output mine = capture_output([&] { cli_perror(ctx.get(), "mine"); });
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(mine.err.rfind("mine: Entry not found", 0), 0u) << mine.err;
}

TEST_P(Commit, HandsLibuciTheLoadedPackageWithoutOverwrite) {
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    uci_package *loaded = uci_lookup_package(ctx.get(), "rova_net");
    ASSERT_NE(loaded, nullptr);
    // Clears the count of the lookup just made by the test, so that the single lookup_ptr call
    // expected below is the commit's own.
    interposed_reset();
    EXPECT_EQ(commit(ctx.get(), "rova_net"), 0);
    EXPECT_EQ(reached(), 1);
    EXPECT_EQ(interposed_calls.commit + interposed_calls.logged_commit, 1)
        << "one commit operation, of the kind asked for";
    EXPECT_EQ(interposed_record.commit_ctx, ctx.get());
    // The commit's lookup must find the package already held by ctx, where the pending metric is,
    // and pass that same pointer on.
    EXPECT_EQ(interposed_record.commit_handle, loaded);
    EXPECT_FALSE(interposed_record.commit_overwrite);
    EXPECT_EQ(interposed_calls.lookup_ptr, 1);
}

} // namespace
} // namespace rova_test
