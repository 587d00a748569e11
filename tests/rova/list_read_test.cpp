// rova_get_list_option and rova_get_list: exact-size joins, arrays and
// the count that tells no value (0) from an unusable request (-1).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpose.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Reads list options from packages in a sandbox in two forms, as one text joined with spaces and
// as an array with a count. The tests read through a context made for each test; the one on
// refused requests opens a second context, so that it starts with nothing loaded. Array results
// are copied into strings and freed by the fixture's helper, which lets the tests compare plain
// values. Allocation counts and call counts check what the returned values cannot show: the size
// of the joined block, and that a refused request makes no lookup.
class ListRead : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
        sandbox.install("rova_lists");
        ctx = sandbox.open();
    }

    // rova_get_list's array as strings, freed; count written to *count.
    std::optional<std::vector<std::string>> get_list(const char *package, const char *section,
                                                     const char *option, int *count) {
        char **entries = rova_get_list(ctx.get(), package, section, option, count);
        // Return before the loop: count may be -1 or 0 here and is no length to read by.
        if (!entries)
            return std::nullopt;
        std::vector<std::string> texts;
        // The array is read by count alone. Each entry is a heap block of its own, so the entries
        // are freed before the array that holds their pointers.
        for (int i = 0; i < *count; ++i) {
            texts.emplace_back(entries[i]);
            free(entries[i]);
        }
        free(entries);
        return texts;
    }

    // Declared before ctx, so it is destroyed after it: members go in reverse order, and the
    // context was opened from this sandbox.
    Sandbox sandbox;
    Context ctx;
};

using Entries = std::vector<std::string>;

TEST_F(ListRead, ReadsEachShapeOfTarget) {
    struct Case {
        const char *package, *section, *option;
        std::optional<std::string> joined; // rova_get_list_option
        std::optional<Entries> entries;    // rova_get_list
        int count;
    };
    // An empty entry keeps its place: "a", "" and "b" join to "a  b" with two spaces and count 3.
    // A single empty entry joins to the empty text but still counts 1, which sets it apart from a
    // missing option with count 0.
    const Case cases[] = {
        {"rova_lists", "l", "abc", "a b c", Entries{"a", "b", "c"}, 3},
        {"rova_lists", "l", "one", "x", Entries{"x"}, 1},
        {"rova_lists", "l", "withempty", "a  b", Entries{"a", "", "b"}, 3},
        {"rova_lists", "l", "onlyempty", "", Entries{""}, 1},
        // Not a list: the value as text, but no array.
        {"rova_lists", "l", "str", "plain", std::nullopt, -1},
        {"rova_net", "lan", nullptr, "interface", std::nullopt, -1},
        // Nothing there.
        {"rova_lists", "l", "nope", std::nullopt, std::nullopt, 0},
        {"rova_lists", "nope", "abc", std::nullopt, std::nullopt, 0},
        {"rova_absent", "l", "abc", std::nullopt, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.package) + "." + c.section + "." +
                     (c.option ? c.option : "(null)"));
        EXPECT_EQ(take(rova_get_list_option(ctx.get(), c.package, c.section, c.option)), c.joined);
        // A value that no case expects, so a call that leaves count unwritten fails the check
        // below.
        int count = 12345;
        EXPECT_EQ(get_list(c.package, c.section, c.option, &count), c.entries);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(ListRead, JoinIsExactlyTheSizeOfItsText) {
    const struct {
        const char *option;
        // Text length plus the terminator: "a b c" is 5 + 1 = 6 bytes, "a  b" is 4 + 1 = 5, and
        // the empty text still takes 1.
        size_t bytes;
    } cases[] = {{"abc", 6}, {"one", 2}, {"withempty", 5}, {"onlyempty", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        ledger_open();
        char *joined = rova_get_list_option(ctx.get(), "rova_lists", "l", c.option);
        ASSERT_NE(joined, nullptr);
        // Checked while the result is still held: one live block means that the call left no other
        // allocation behind.
        EXPECT_EQ(ledger_live_blocks(), 1u);
        EXPECT_EQ(ledger_block_size(joined), c.bytes) << "the join block is the result";
        free(joined);
        ledger_close();
    }
}

TEST_F(ListRead, EntriesWithoutANameTakeNoSlot) {
    struct Case {
        const char *layout; // a=0 b=1 c=2, '-' an entry whose name is NULL
        std::optional<Entries> entries;
        int count;
    };
    // Nameless entries are neither returned nor counted: "0-1" has three entries but gives a and b
    // with count 2. With none left the count is 0 and not -1, because the option is still a list.
    const Case cases[] = {
        {"0-1", Entries{"a", "b"}, 2},
        {"-2-", Entries{"c"}, 1},
        {"--", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        // Lives for one round only, so it is destroyed before the next layout is arranged in the
        // shared context.
        ListArrangement list(ctx.get(), "rova_lists", "l", "abc");
        list.arrange(c.layout);
        int count = 12345;
        EXPECT_EQ(get_list("rova_lists", "l", "abc", &count), c.entries);
        EXPECT_EQ(count, c.count);
    }
}

// A list whose last entry was deleted stays, without entries, until the
// commit: it reads as an empty value, and as no entries.
TEST_F(ListRead, ListEmptiedByDeletionHasNoEntries) {
    ASSERT_EQ(rova_del_list_option(ctx.get(), "rova_lists", "l", "one", "x"), 0);
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_lists", "l", "one")), "");
    EXPECT_EQ(take(rova_get_list_option(ctx.get(), "rova_lists", "l", "one")), "");
    int count = 12345;
    // No entries at all gives no array and count 0, unlike a list holding one empty entry, which
    // gives an array and count 1.
    EXPECT_EQ(get_list("rova_lists", "l", "one", &count), std::nullopt);
    EXPECT_EQ(count, 0);
}

TEST_F(ListRead, LongListsAreNotCut) {
    std::string config = "config t 's'\n";
    Entries entries;
    std::string joined;
    // Ten entries of 6 characters, ninety of 7 and 99 spaces make a joined text of 60 + 630 + 99 =
    // 789 characters.
    for (int i = 0; i < 100; ++i) {
        entries.push_back("entry" + std::to_string(i));
        config += "\tlist big '" + entries.back() + "'\n";
        joined += (i ? " " : "") + entries.back();
    }
    // Written after ctx was opened. The reads still find it, because a package is loaded when it
    // is first looked up.
    sandbox.write("rova_big", config);
    int count = 0;
    EXPECT_EQ(take(rova_get_list_option(ctx.get(), "rova_big", "s", "big")), joined);
    EXPECT_EQ(get_list("rova_big", "s", "big", &count), entries);
    EXPECT_EQ(count, 100);
}

TEST_F(ListRead, UnusableRequestsMakeNoLookup) {
    // A second context in which no read has loaded a package, so the check at the end can tell
    // whether these requests loaded one.
    Context fresh = sandbox.open();
    int count = 12345;
    // A NULL count: nothing is done at all.
    EXPECT_EQ(rova_get_list(fresh.get(), "rova_lists", "l", "abc", nullptr), nullptr);

    const char *names[][3] = {
        {nullptr, "l", "abc"},
        {"rova_lists", nullptr, "abc"},
        {"rova_lists", "l", nullptr},
    };
    // Each round leaves out one name. The option may be NULL for the joined read, which then gives
    // the section type, but an array read needs all three.
    for (const auto &n : names) {
        count = 12345;
        EXPECT_EQ(rova_get_list(fresh.get(), n[0], n[1], n[2], &count), nullptr);
        EXPECT_EQ(count, -1);
    }
    count = 12345;
    EXPECT_EQ(rova_get_list(nullptr, "rova_lists", "l", "abc", &count), nullptr);
    EXPECT_EQ(count, -1);

    // The counters were last reset in SetUp, so this zero covers all five refused calls above.
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    EXPECT_FALSE(is_loaded(fresh.get(), "rova_lists"));
}

} // namespace
} // namespace rova_test
