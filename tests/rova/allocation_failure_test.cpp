// Reads whose own allocations fail: the failure result, nothing leaked,
// and the same read whole once memory is back.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Makes one chosen strdup or calloc fail during a read and checks that the read gives its failure
// result and leaves no live block in the allocation ledger. SetUp writes and loads the packages
// before a test arms a failure, so the call counted as the first is one made for the result. A
// test opens the ledger, arms the failure, reads and checks. Most then call interposed_reset and
// repeat the read, which shows that the null or default came from the failed allocation and not
// from missing data.
class AllocationFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
        sandbox.install("rova_lists");
        std::string big = "config t 's'\n";
        // Ten entries of 14 characters and thirty of 15 make 590, and 39 separating spaces bring
        // the joined value to 629. That is well past the 255 characters up to which the short-list
        // cases expect a strdup.
        for (int i = 0; i < 40; ++i)
            big += "\tlist big 'entry-number-" + std::to_string(i) + "'\n";
        sandbox.write("rova_big", big);
        ctx = sandbox.open();
        // Load the packages first, so that the reads below allocate
        // nothing but their own results.
        for (const char *package : {"rova_net", "rova_lists", "rova_big"})
            free(rova_get_option(ctx.get(), package, "nope", nullptr));
    }

    // A test that stops at a failed ASSERT can leave a failure armed. Clearing it here, before the
    // members are destroyed, keeps it out of their cleanup and out of the next test.
    void TearDown() override { interposed_reset(); }

    // Declared before ctx, so destroyed after it: the context is released while its sandbox still
    // exists.
    Sandbox sandbox;
    Context ctx;
};

enum class Failing { strdup_call, calloc_call };

struct StringCase {
    const char *what;
    std::function<char *(uci_context *)> read;
    Failing failing;
};

TEST_F(AllocationFailure, StringReadsReturnNull) {
    const StringCase cases[] = {
        {"rova_get_option of a string",
         [](uci_context *c) { return rova_get_option(c, "rova_net", "lan", "ifname"); },
         Failing::strdup_call},
        {"rova_get_option of a section type",
         [](uci_context *c) { return rova_get_option(c, "rova_net", "lan", nullptr); },
         Failing::strdup_call},
        {"rova_get_option of a short list",
         [](uci_context *c) { return rova_get_option(c, "rova_lists", "l", "abc"); },
         Failing::strdup_call},
        {"rova_get_option of a list longer than 255 characters",
         [](uci_context *c) { return rova_get_option(c, "rova_big", "s", "big"); },
         Failing::calloc_call},
        {"rova_get_option_cfg of a string",
         [](uci_context *c) { return rova_get_option_cfg(c, "rova_net", "lan", "ifname"); },
         Failing::strdup_call},
        {"rova_get_list_option of a string",
         [](uci_context *c) { return rova_get_list_option(c, "rova_net", "lan", "ifname"); },
         Failing::strdup_call},
        {"rova_get_list_option of a short list",
         [](uci_context *c) { return rova_get_list_option(c, "rova_lists", "l", "abc"); },
         Failing::strdup_call},
        {"rova_get_list_option of a list longer than 255 characters",
         [](uci_context *c) { return rova_get_list_option(c, "rova_big", "s", "big"); },
         Failing::calloc_call},
    };
    for (const StringCase &c : cases) {
        SCOPED_TRACE(c.what);
        ledger_open();
        // Only the allocator that the case names is made to fail. A read that took its result from
        // the other one would succeed and so break the nullptr check below.
        if (c.failing == Failing::strdup_call)
            fail_strdup_call(1);
        else
            fail_calloc_call(1);
        Output out = capture_output([&] { EXPECT_EQ(c.read(ctx.get()), nullptr); });
        EXPECT_TRUE(out.empty()) << out.err;
        EXPECT_EQ(ledger_live_blocks(), 0u);
        interposed_reset();
        // The same read must now give a value. Without this, a misspelt section or option in the
        // table would also return null and pass the checks above.
        EXPECT_NE(take(c.read(ctx.get())), std::nullopt) << "fails without the failure";
    }
}

// The first read of a package loads it: libuci's own allocations for the
// load are neither failed nor recorded, only librova's result is.
TEST_F(AllocationFailure, OnlyLibrovasOwnAllocationsCount) {
    sandbox.write("rova_cold", "config t 's'\n\tlist l 'a'\n\tlist l 'b'\n");
    // Opened before the first read of rova_cold, so the load happens while the ledger is
    // recording. The count of 1 below therefore shows that the load's blocks are left out.
    ledger_open();
    char *joined = rova_get_option(ctx.get(), "rova_cold", "s", "l");
    ASSERT_STREQ(joined, "a b");
    EXPECT_EQ(ledger_live_blocks(), 1u) << "the loaded package is libuci's, not librova's";
    free(joined);
    ledger_close();

    sandbox.write("rova_cold2", "config t 's'\n\tlist l 'a'\n");
    fail_calloc_call(1);
    // A value that neither a successful nor a failed read would store, so the -1 below must have
    // been written by the call.
    int count = 12345;
    EXPECT_EQ(rova_get_list(ctx.get(), "rova_cold2", "s", "l", &count), nullptr);
    EXPECT_EQ(count, -1) << "the failure reached librova's array, not the load";
    EXPECT_NE(uci_lookup_package(ctx.get(), "rova_cold2"), nullptr) << "the load went through";
}

TEST_F(AllocationFailure, NumericReadsReturnTheDefault) {
    ledger_open();
    fail_strdup_call(1);
    // The number is read by way of a string copy, so a failed strdup leaves nothing to parse and
    // the caller's default comes back. The two reads use different defaults, -3 and -4, and the
    // 1500 at the end shows that the option does hold a number.
    EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_net", "lan", "mtu", -3), -3);
    fail_strdup_call(1);
    EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_net", "lan", "mtu", -4), -4);
    EXPECT_EQ(ledger_live_blocks(), 0u);
    interposed_reset();
    EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_net", "lan", "mtu", -4), 1500);
}

// For the middle copy, the array and one entry exist when the second strdup fails; for the last
// copy, the array and two entries do. Those two or three blocks must be released before null is
// returned, because the caller gets no pointer to free them with.
TEST_F(AllocationFailure, ListArrayIsAllOrNothing) {
    // The array of "abc" takes one calloc, then one strdup per entry.
    struct Case {
        const char *what;
        Failing failing;
        int nth;
    };
    const Case cases[] = {
        {"the array", Failing::calloc_call, 1},
        {"the first copy", Failing::strdup_call, 1},
        {"a copy in the middle", Failing::strdup_call, 2},
        {"the last copy", Failing::strdup_call, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ledger_open();
        if (c.failing == Failing::strdup_call)
            fail_strdup_call(c.nth);
        else
            fail_calloc_call(c.nth);
        int count = 12345;
        EXPECT_EQ(rova_get_list(ctx.get(), "rova_lists", "l", "abc", &count), nullptr);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(ledger_live_blocks(), 0u) << "copies made before the failure leaked";
        interposed_reset();
    }
    int count = 0;
    char **entries = rova_get_list(ctx.get(), "rova_lists", "l", "abc", &count);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, 3);
    // The caller owns each entry as well as the array, and the entries go first because the array
    // holds the only pointers to them.
    for (int i = 0; i < count; ++i)
        free(entries[i]);
    free(entries);
}

} // namespace
} // namespace rova_test
