// Long and odd values survive every way a value travels: set in memory,
// saved as a delta line, replayed by a new context's load, kept or dropped
// by a revert, and written by a commit into the config file.
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

struct ValueCase {
    const char *what;
    std::string value;
};

void PrintTo(const ValueCase &c, std::ostream *os) {
    *os << c.what;
}

std::string repeated(const std::string &piece, size_t size) {
    std::string out;
    while (out.size() < size)
        out += piece;
    out.resize(size);
    return out;
}

const ValueCase value_cases[] = {
    {"4 KiB", repeated("0123456789abcdef", 4096)},
    {"64 KiB", repeated("x", 65536)},
    {"1 MiB", repeated("value ", 1 << 20)},
    {"1 MiB of quotes and backslashes", repeated("'\"\\", 1 << 20)},
    {"newlines", "line one\nline two\n\nline four\n"},
    {"CR LF inside", "a\r\nb\r\n"},
    {"single quotes", "it's 'quoted' ''"},
    {"a lone single quote", "'"},
    {"double quotes", "say \"hi\" \"\""},
    {"backslashes", "C:\\path\\to\\ \\\\ \\n \\'"},
    {"backslash at the end", "ends with \\"},
    {"backslash before a newline", "joined?\\\nnot joined"},
    {"the escaped-quote text itself", "'\\''"},
    {"hash and semicolon", "#not a comment; nor a separator"},
    {"leading and trailing blanks", "  \t padded \t  "},
    {"tabs and high bytes", "t\tab \xc3\xa9\xff\x7f"},
    {"one space", " "},
};

class ValueRoundTrip : public ::testing::TestWithParam<ValueCase> {
  protected:
    void SetUp() override { box.write("net", "config iface lan\n\toption v orig\n"); }

    // A fresh context on the sandbox's directories.
    uci_context *fresh() {
        uci_context *ctx = uci_alloc_context();
        if (ctx) {
            uci_set_confdir(ctx, box.confdir().c_str());
            uci_set_savedir(ctx, box.savedir().c_str());
            uci_set_conf2dir(ctx, nullptr);
        }
        return ctx;
    }

    int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), const char *option,
               const std::string &value) {
        uci_ptr ptr{};
        ptr.package = "net";
        ptr.section = "lan";
        ptr.option = option;
        ptr.value = value.c_str();
        return op(ctx, &ptr);
    }

    uci_option *option(uci_context *ctx, const char *name) {
        uci_package *p = uci_lookup_package(ctx, "net");
        if (!p) {
            if (uci_load(ctx, "net", &p) != UCI_OK)
                return nullptr;
        }
        uci_section *s = uci_lookup_section(ctx, p, "lan");
        return s ? uci_lookup_option(ctx, s, name) : nullptr;
    }

    // The string of option NAME, or "(missing)".
    std::string string_of(uci_context *ctx, const char *name) {
        uci_option *o = option(ctx, name);
        return o && o->type == UCI_TYPE_STRING ? o->v.string : "(missing)";
    }

    // The list entries of option NAME, each followed by '|'.
    std::string list_of(uci_context *ctx, const char *name) {
        uci_option *o = option(ctx, name);
        if (!o || o->type != UCI_TYPE_LIST)
            return "(missing)";
        std::string out;
        uci_element *e;
        uci_foreach_element(&o->v.list, e) out += std::string(e->name) + "|";
        return out;
    }

    Sandbox box;
};

TEST_P(ValueRoundTrip, SetSaveLoadRevertCommit) {
    const std::string &value = GetParam().value;
    const std::string entry = value + "|";

    // Set in memory and saved as delta lines.
    uci_context *first = fresh();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(change(first, uci_set, "v", value), UCI_OK);
    ASSERT_EQ(change(first, uci_add_list, "l", value), UCI_OK);
    EXPECT_EQ(string_of(first, "v"), value);
    EXPECT_EQ(list_of(first, "l"), entry);
    ASSERT_EQ(uci_save(first, uci_lookup_package(first, "net")), UCI_OK);
    uci_free_context(first);

    // A new context replays them.
    uci_context *second = fresh();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(string_of(second, "v"), value);
    EXPECT_EQ(list_of(second, "l"), entry);

    // Reverting the option drops its line and keeps the list's.
    uci_ptr ptr{};
    ptr.package = "net";
    ptr.section = "lan";
    ptr.option = "v";
    ASSERT_EQ(uci_revert(second, &ptr), UCI_OK);
    EXPECT_EQ(string_of(second, "v"), "orig");
    EXPECT_EQ(list_of(second, "l"), entry);
    uci_free_context(second);
    uci_context *third = fresh();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(string_of(third, "v"), "orig");
    EXPECT_EQ(list_of(third, "l"), entry);

    // Set again without saving, and commit: saved and pending changes both
    // reach the file, and the delta file is emptied.
    ASSERT_EQ(change(third, uci_set, "v", value), UCI_OK);
    uci_package *p = uci_lookup_package(third, "net");
    ASSERT_EQ(uci_commit(third, &p, false), UCI_OK);
    EXPECT_EQ(string_of(third, "v"), value);
    EXPECT_EQ(list_of(third, "l"), entry);
    uci_free_context(third);
    EXPECT_EQ(read_file(box.savedir() + "/net"), "");

    uci_context *last = fresh();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(string_of(last, "v"), value);
    EXPECT_EQ(list_of(last, "l"), entry);
    uci_free_context(last);
}

INSTANTIATE_TEST_SUITE_P(Engine, ValueRoundTrip, ::testing::ValuesIn(value_cases));

// Long section and option names travel the same way.
TEST(NameRoundTrip, LongNamesThroughDeltaAndCommit) {
    Sandbox box;
    box.write("net", "");
    const std::string section(65536, 's'), option(65536, 'o');
    uci_context *ctx = box.context();
    uci_ptr ptr{};
    ptr.package = "net";
    ptr.section = section.c_str();
    ptr.value = "t";
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    ptr = uci_ptr{};
    ptr.package = "net";
    ptr.section = section.c_str();
    ptr.option = option.c_str();
    ptr.value = "v";
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    uci_package *p = uci_lookup_package(ctx, "net");
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    uci_section *s = uci_lookup_section(ctx, p, section.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(uci_lookup_option_string(ctx, s, option.c_str()), "v");
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")),
              "\nconfig t '" + section + "'\n\toption " + option + " 'v'\n\n");
}

} // namespace
