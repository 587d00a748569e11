// rova_get_option_long and rova_get_option_int: whole decimal texts only,
// the caller's default otherwise.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpose.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Checks the long and int reads against one table of texts, with the expected results computed
// from the table instead of written out for each type. The fixture stores every text as an option
// of a generated package, and two helpers turn a table row into the number or default that each
// read must return. Further tests read section types, lists and missing targets from installed
// packages. The last one counts calls to show that the int read passes through the long read and
// the text read.
constexpr long long_default = -99;
// No text in these tests spells either default, so a returned default cannot be mistaken for a
// parsed number.
constexpr int int_default = -77;

struct NumberText {
    const char *text;
    // The integer the text spells, when it is a whole decimal integer
    // that fits in long long.
    std::optional<long long> number;
};

// Blanks before the number, a sign and leading zeros are accepted; anything after the digits, even
// one blank, makes the text no number. The large values sit on both sides of the limits of int and
// long long. A row's position gives the name of its option, so rows can be added anywhere.
const NumberText number_texts[] = {
    {"42", 42},
    {" 42", 42},
    {"\t42", 42},
    {" \t 42", 42},
    {"42 ", std::nullopt},
    {"42\t", std::nullopt},
    {"+7", 7},
    {"-7", -7},
    {"007", 7},
    {"-0", 0},
    {"0x10", std::nullopt},
    {"1e3", std::nullopt},
    {"4x", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"   ", std::nullopt},
    {"4 2", std::nullopt},
    {"2147483647", 2147483647LL},
    {"2147483648", 2147483648LL},
    {"-2147483648", -2147483648LL},
    {"-2147483649", -2147483649LL},
    {"4294967296", 4294967296LL},
    {"9223372036854775807", LLONG_MAX},
    {"-9223372036854775808", LLONG_MIN},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775809", std::nullopt},
    {"99999999999999999999999", std::nullopt},
};

// The answer depends on the target: 2147483648 is expected back where long has 64 bits, and the
// default where it has 32.
long expected_long(const NumberText &t) {
    if (!t.number || *t.number < LONG_MIN || *t.number > LONG_MAX)
        return long_default;
    return static_cast<long>(*t.number);
}

int expected_int(const NumberText &t, int def) {
    // Compared as long long, before the cast: 4294967296 narrowed first would turn into 0 and look
    // like a valid int.
    if (!t.number || *t.number < INT_MIN || *t.number > INT_MAX)
        return def;
    return static_cast<int>(*t.number);
}

class NumericRead : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        std::string config = "config numbers 'n'\n";
        // The single quotes keep blanks and tabs at the ends of a text; without them the row "42 "
        // would be stored as plain 42.
        for (size_t i = 0; i < std::size(number_texts); ++i)
            config += "\toption v" + std::to_string(i) + " '" + number_texts[i].text + "'\n";
        sandbox.write("rova_num", config);
        sandbox.install("rova_net");
        sandbox.install("rova_lists");
        ctx = sandbox.open();
    }

    Sandbox sandbox;
    Context ctx;
};

TEST_F(NumericRead, ParsesWholeDecimalTextsOnly) {
    for (size_t i = 0; i < std::size(number_texts); ++i) {
        const NumberText &t = number_texts[i];
        SCOPED_TRACE(std::string("text '") + t.text + "'");
        // The same index names the option in SetUp, so row 0 is read from v0.
        std::string option = "v" + std::to_string(i);
        // The text must reach the read unchanged.
        ASSERT_EQ(take(rova_get_option(ctx.get(), "rova_num", "n", option.c_str())), t.text);
        // long parses its whole range, which is int's on a 32-bit target.
        EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_num", "n", option.c_str(), long_default),
                  expected_long(t));
        // int never narrows a wider long: out of its range is the default.
        EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_num", "n", option.c_str(), int_default),
                  expected_int(t, int_default));
    }
}

TEST_F(NumericRead, ReadsThroughTheTextOfAnyTarget) {
    struct Case {
        const char *package, *section, *option;
        std::optional<int> number;
    };
    // An empty number stands for the default, whether the target has a text that is no number or
    // no text at all. A list is read as its joined text, so one entry "5" is a number while two
    // entries are not.
    const Case cases[] = {
        {"rova_net", "lan", "mtu", 1500},
        {"rova_lists", "l", "five", 5},
        {"rova_lists", "l", "fivesix", std::nullopt},   // "5 6"
        {"rova_lists", "l", "onlyempty", std::nullopt}, // ""
        {"rova_net", "numbered", nullptr, 5},           // section type "5"
        {"rova_net", "lan", nullptr, std::nullopt},     // "interface"
        {"rova_net", "lan", "proto", std::nullopt},     // "static"
        {"rova_net", "lan", "nope", std::nullopt},
        {"rova_net", "nope", "mtu", std::nullopt},
        {"rova_absent", "lan", "mtu", std::nullopt},
        {"bad/name", "lan", "mtu", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.package) + "." + c.section + "." +
                     (c.option ? c.option : "(null)"));
        EXPECT_EQ(rova_get_option_long(ctx.get(), c.package, c.section, c.option, long_default),
                  c.number ? *c.number : long_default);
        EXPECT_EQ(rova_get_option_int(ctx.get(), c.package, c.section, c.option, int_default),
                  c.number ? *c.number : int_default);
    }
}

TEST_F(NumericRead, ListWithoutNamedEntriesIsNoNumber) {
    ListArrangement list(ctx.get(), "rova_lists", "l", "five");
    // Both entries are nameless, which leaves no digits to parse.
    list.arrange("--");
    EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_lists", "l", "five", long_default),
              long_default);
    // Nameless entries must not add separators either: " 5 " would end in a blank and give the
    // default, as "42 " does.
    list.arrange("-0-");
    EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_lists", "l", "five", long_default), 5);
}

// Both reads give 1500, one from the file and one from the default. A caller that must know
// whether the option exists has to pick a default outside the valid values, or read the text.
TEST_F(NumericRead, DefaultEqualToTheValueIsIndistinguishable) {
    EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_net", "lan", "mtu", 1500), 1500);
    EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_net", "lan", "nope", 1500), 1500);
}

TEST_F(NumericRead, ReadsGoThroughTheExportedEntryPoints) {
    interposed_reset();
    EXPECT_EQ(rova_get_option_int(ctx.get(), "rova_net", "lan", "mtu", 0), 1500);
    // One int read makes one long read, which makes one text read and one lookup. A second lookup
    // would mean that the target is resolved twice.
    EXPECT_EQ(interposed_calls.get_option_long, 1);
    EXPECT_EQ(interposed_calls.get_option, 1);
    EXPECT_EQ(interposed_calls.lookup_ptr, 1);

    // Start again from zero, so that the counts below belong to the long read alone.
    interposed_reset();
    ledger_open();
    EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_net", "lan", "mtu", 0), 1500);
    EXPECT_EQ(interposed_calls.get_option, 1);
    EXPECT_EQ(ledger_live_blocks(), 0u) << "the text read must be freed";
    ledger_close();
}

} // namespace
} // namespace rova_test
