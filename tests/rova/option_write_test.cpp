// rova_add_option, rova_add_option_int and rova_add_option_llong: texts
// and decimal numbers set through uci_set, and writes refused before they
// reach it.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "net_package_test.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Writes texts and numbers to a package in a sandbox and reads them back, through the same context
// for pending changes or through a new one after a commit for what the file holds. Recorded calls
// show how far a write got: refused before the lookup, stopped by a failed lookup, or passed on to
// uci_set. Captured output shows which writers report a failure. One table of writes that cannot
// be stored serves two tests, first for the refusal itself and then for what a later commit leaves
// in the file.
class OptionWrite : public NetPackageTest {};

TEST_F(OptionWrite, WritesNumbersAsPlainDecimalText) {
    // INT_MIN is the edge case: its magnitude, 2147483648, does not fit in int, so a conversion
    // that negates first would overflow.
    const struct {
        int value;
        const char *text;
    } ints[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(c.text);
        // Each round replaces the same option, so the read that follows can only match this
        // round's text.
        EXPECT_EQ(rova_add_option_int(ctx.get(), "rova_net", "lan", "n", c.value), 0);
        EXPECT_EQ(read("lan", "n"), c.text);
    }
    // 4294967296 is 2 to the 32nd, which would be written as "0" if the value passed through a
    // 32-bit int. LLONG_MIN gives the longest text, 20 characters and a terminator.
    const struct {
        long long value;
        const char *text;
    } llongs[] = {
        {0, "0"},
        {4294967296LL, "4294967296"},
        {-4294967296LL, "-4294967296"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const auto &c : llongs) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rova_add_option_llong(ctx.get(), "rova_net", "lan", "n", c.value), 0);
        EXPECT_EQ(read("lan", "n"), c.text);
    }
}

TEST_F(OptionWrite, CreatesAndReplaces) {
    EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "metric", "10"), 0);
    EXPECT_EQ(read("wan", "metric"), "10");
    EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "proto", "pppoe"), 0);
    EXPECT_EQ(read("wan", "proto"), "pppoe");
    // A list option becomes a string.
    EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", "lan", "dns", "8.8.8.8"), 0);
    EXPECT_EQ(read("lan", "dns"), "8.8.8.8");
    // Values that are valid text, control characters tab, LF and CR and
    // bytes above 126 included, are stored as they are.
    const char *texts[] = {"with space", "tab\there",   "two\nlines",
                           "cr\rhere",   "caf\xc3\xa9", "\x7f"};
    for (const char *text : texts) {
        EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", "wan", "note", text), 0);
        EXPECT_EQ(read("wan", "note"), text);
    }
    // Three writes above and one for each of the six texts make 9: every write reaches uci_set
    // exactly once, and the reads add none. There is no reset in this test, so the count runs from
    // its start.
    EXPECT_EQ(interposed_calls.set, 3 + static_cast<int>(std::size(texts)));
}

TEST_F(OptionWrite, SectionLevelWriteIsLeftToLibuci) {
    interposed_reset();
    // With a NULL option the value is the section's type, so this turns wan into a section of type
    // bridge.
    int result = rova_add_option(ctx.get(), "rova_net", "wan", nullptr, "bridge");
    EXPECT_EQ(interposed_calls.set, 1);
    // The recorded result is what uci_set returned; the writer must pass it on unchanged.
    EXPECT_EQ(result, interposed_record.change_result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read("wan", nullptr), "bridge");
}

// Arrays instead of literals, because the test overwrites them after the write.
TEST_F(OptionWrite, CallerMayReuseItsStringsAtOnce) {
    char section[] = "wan", option[] = "fresh", value[] = "kept";
    EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", section, option, value), 0);
    // The last byte is left alone so that the array stays a terminated string. Had the write kept
    // the caller's pointers, the value would now read "XXXX" and the option would be named
    // "YYYYY".
    memset(value, 'X', sizeof value - 1);
    memset(option, 'Y', sizeof option - 1);
    EXPECT_EQ(read("wan", "fresh"), "kept");
}

TEST_F(OptionWrite, MissingPackageReturnsOneAndOnlyTheTextWriterPrints) {
    interposed_reset();
    Output text = capture_output(
        [&] { EXPECT_EQ(rova_add_option(ctx.get(), "rova_absent", "s", "o", "v"), 1); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(text.err.rfind("rova: Entry not found", 0), 0u) << text.err;
    EXPECT_EQ(text.err.back(), '\n');
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(interposed_calls.cli_perror, 1) << "printing goes through cli_perror";
    EXPECT_STREQ(interposed_record.cli_perror_prefix, "rova");
    EXPECT_EQ(interposed_calls.perror, 1);
    EXPECT_EQ(interposed_record.perror_ctx, ctx.get());

    // The same failed lookup through the number writers: they return 1 as well, but print nothing.
    Output numbers = capture_output([&] {
        EXPECT_EQ(rova_add_option_int(ctx.get(), "rova_absent", "s", "o", 1), 1);
        EXPECT_EQ(rova_add_option_llong(ctx.get(), "rova_absent", "s", "o", 1), 1);
    });
    EXPECT_TRUE(numbers.empty()) << numbers.err;
    // Nothing was reset since the text write, so this covers all three writers: a package that
    // cannot be found stops the write before uci_set.
    EXPECT_EQ(interposed_calls.set, 0);
}

TEST_F(OptionWrite, IncompleteLookupStillReachesUciSet) {
    // An option in a missing section: uci_set decides, and its code is
    // returned unchanged.
    interposed_reset();
    Output out = capture_output([&] {
        // The package exists and only the section is missing, so the lookup does not end the write
        // with 1 as it does for a missing package.
        int result = rova_add_option(ctx.get(), "rova_net", "nope", "o", "v");
        EXPECT_EQ(result, interposed_record.change_result);
        EXPECT_NE(result, 0);
    });
    EXPECT_EQ(interposed_calls.set, 1);
    EXPECT_TRUE(out.empty()) << "a failed uci_set is not printed: " << out.err;
}

// Writes whose names or value libuci would not keep.
struct Unstorable {
    // Names the case in the trace of a failed check.
    const char *what;
    // A NULL option makes the value a section type, which has stricter rules than an option value:
    // a space is refused in a type but kept in a value.
    const char *section, *option, *value;
};

// The section lan exists and fresh does not, so bad types are tried both on a change and on a new
// section. The value with byte 1 is split into two literals because "\x01b" would be read as the
// single byte 0x1b.
const Unstorable unstorable_sets[] = {
    {"section name with '-'", "bad-name", "o", "v"},
    {"empty section name", "", "o", "v"},
    {"extended section reference", "@interface[0]", "o", "v"},
    {"section name with '.'", "lan.x", "o", "v"},
    {"option name with '.'", "lan", "bad.opt", "v"},
    {"option name with '-'", "lan", "bad-opt", "v"},
    {"empty option name", "lan", "", "v"},
    {"option name with a space", "lan", "a b", "v"},
    {"value with byte 1", "lan", "o",
     "a\x01"
     "b"},
    {"value with ESC", "lan", "o", "\x1b[0m"},
    {"section type with a space", "lan", nullptr, "a b"},
    {"section type with a tab", "lan", nullptr, "a\tb"},
    {"section type with byte 127", "lan", nullptr, "a\x7f"},
    {"new section with a bad type", "fresh", nullptr, "a b"},
    // Types that the file format reads back as something else: a comment,
    // the end of a statement, a quote or an escape.
    {"section type with '#'", "lan", nullptr, "a#b"},
    {"section type '#'", "fresh", nullptr, "#"},
    {"section type with ';'", "lan", nullptr, "a;b"},
    {"section type with a single quote", "lan", nullptr, "it's"},
    {"section type with a double quote", "lan", nullptr, "a\"b"},
    {"section type with a backslash", "lan", nullptr, "a\\b"},
};

TEST_F(OptionWrite, UnstorableWritesAreRefusedBeforeUciSet) {
    for (const Unstorable &c : unstorable_sets) {
        SCOPED_TRACE(c.what);
        // Reset for every row, so the zero counts below speak for that row alone.
        interposed_reset();
        Output out = capture_output([&] {
            EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", c.section, c.option, c.value),
                      UCI_ERR_INVAL);
        });
        EXPECT_TRUE(out.empty()) << out.err;
        EXPECT_EQ(interposed_calls.lookup_ptr, 0) << "refused before reaching libuci";
        EXPECT_EQ(interposed_calls.set, 0);
        // No libuci call was made, yet the context holds the error: the refusal itself has to set
        // it.
        EXPECT_EQ(ctx.get()->err, UCI_ERR_INVAL);
    }
    // The number writers produce their own text, so only the section and option names can be unfit
    // here.
    const char *bad_names[][2] = {{"bad-name", "o"}, {"lan", "bad.opt"}, {"", "o"}, {"lan", ""}};
    for (const auto &n : bad_names) {
        SCOPED_TRACE(std::string(n[0]) + "." + n[1]);
        interposed_reset();
        Output out = capture_output([&] {
            EXPECT_EQ(rova_add_option_int(ctx.get(), "rova_net", n[0], n[1], 5), UCI_ERR_INVAL);
            EXPECT_EQ(rova_add_option_llong(ctx.get(), "rova_net", n[0], n[1], 5), UCI_ERR_INVAL);
        });
        EXPECT_TRUE(out.empty()) << out.err;
        EXPECT_EQ(interposed_calls.lookup_ptr, 0);
        EXPECT_EQ(interposed_calls.set, 0);
    }
    // Refused before the package is looked for: no message, even for a
    // package that cannot be loaded.
    interposed_reset();
    // Looking up this package would give 1 and a printed message, so UCI_ERR_INVAL with no output
    // proves that the names are checked first.
    Output absent = capture_output([&] {
        EXPECT_EQ(rova_add_option(ctx.get(), "rova_absent", "lan", "bad-opt", "v"), UCI_ERR_INVAL);
    });
    EXPECT_TRUE(absent.empty()) << absent.err;
    EXPECT_EQ(interposed_calls.cli_perror, 0);
    // Nothing changed: the section types and values are those of the file.
    EXPECT_EQ(read("lan", nullptr), "interface");
    // Most rows aim at the option o of lan, which the file does not have, so a row stored by
    // mistake would show up here.
    EXPECT_EQ(read("lan", "o"), std::nullopt);
    EXPECT_EQ(read("fresh", nullptr), std::nullopt);
}

// The counterpart of the refused types: punctuation alone does not make a type unfit, only
// characters that the file format would read differently.
TEST_F(OptionWrite, SectionTypesThatReadBackAsWrittenAreKept) {
    const char *types[] = {"a.b", "x-y", "@at", "[br]", "a=b", "a/b", "~", "5", "UP+per", "$v"};
    for (size_t i = 0; i < std::size(types); ++i) {
        SCOPED_TRACE(types[i]);
        // Every type gets a section of its own, t0 to t9, so all of them go through a single
        // commit.
        std::string section = "t" + std::to_string(i);
        EXPECT_EQ(rova_add_option(ctx.get(), "rova_net", section.c_str(), nullptr, types[i]), 0);
    }
    ASSERT_EQ(rova_commit(ctx.get(), "rova_net"), 0);
    // A new context has to parse the committed file, while the old one could answer from the
    // values it still holds in memory.
    Context fresh = sandbox.open();
    for (size_t i = 0; i < std::size(types); ++i) {
        SCOPED_TRACE(types[i]);
        std::string section = "t" + std::to_string(i);
        EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", section.c_str(), nullptr)),
                  types[i]);
    }
}

TEST_F(OptionWrite, RefusedWritesLeaveNothingToCommit) {
    // The results are ignored because the test above checks them; here only the effect on a later
    // commit matters.
    for (const Unstorable &c : unstorable_sets)
        rova_add_option(ctx.get(), "rova_net", c.section, c.option, c.value);
    // One valid write gives the commit a change to save, and shows that the refusals before it do
    // not block later writes.
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "lan", "good", "kept"), 0);
    ASSERT_EQ(rova_commit(ctx.get(), "rova_net"), 0);

    Context fresh = sandbox.open();
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "lan", "good")), "kept");
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "lan", nullptr)), "interface");
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "lan", "o")), std::nullopt);
    // The raw file is searched as well, since a read finds only the names it asks for. "bad"
    // begins each of the refused names bad-name, bad.opt and bad-opt.
    EXPECT_EQ(sandbox.read("rova_net").find("bad"), std::string::npos);
}

} // namespace
} // namespace rova_test
