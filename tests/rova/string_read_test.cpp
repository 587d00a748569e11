// rova_get_option and rova_get_option_cfg: section types, strings and
// joined lists, by names and by path text.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Checks what reading an option as a single string gives for string values, lists, section types,
// missing names and records altered by hand, setting the read by names beside the read by path
// text. SetUp clears the interposer's counters, installs the configurations and opens the context
// most tests read through; tests that write a file or need nothing loaded yet open a fresh one.
// Tests that alter loaded records must put them back before the context is freed. The sandbox is
// declared before ctx so that the context is destroyed first.
class StringRead : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
        sandbox.install("rova_lists");
        ctx = sandbox.open();
    }

    Sandbox sandbox;
    Context ctx;
};

// One table row: the names to read and the result expected of each function, with std::nullopt for
// a null return. An empty string is a different expectation, as for the list "onlyempty", which
// exists but joins to no characters.
struct NamedRead {
    const char *package, *section, *option;
    std::optional<std::string> by_names; // rova_get_option
    std::optional<std::string> by_path;  // rova_get_option_cfg
};

TEST_F(StringRead, ResolvesEachKindOfTarget) {
    const NamedRead cases[] = {
        {"rova_net", "lan", "ifname", "eth0", "eth0"},
        {"rova_net", "wan", "proto", "dhcp", "dhcp"},
        // A list: joined by names, refused by path.
        {"rova_net", "lan", "dns", "1.1.1.1 9.9.9.9", std::nullopt},
        {"rova_lists", "l", "abc", "a b c", std::nullopt},
        {"rova_lists", "l", "one", "x", std::nullopt},
        // Empty entries keep their separators.
        {"rova_lists", "l", "withempty", "a  b", std::nullopt},
        {"rova_lists", "l", "leadempty", " a", std::nullopt},
        {"rova_lists", "l", "onlyempty", "", std::nullopt},
        // Missing option, missing section, missing package.
        {"rova_net", "lan", "nope", std::nullopt, std::nullopt},
        {"rova_net", "nope", "proto", std::nullopt, std::nullopt},
        {"rova_absent", "lan", "proto", std::nullopt, std::nullopt},
    };
    // Both reads run for each row on the same context, so the table shows where they part: just at
    // lists, which the path read refuses even when there is a single entry, as in "one".
    for (const NamedRead &c : cases) {
        SCOPED_TRACE(std::string(c.package) + "." + c.section + "." + c.option);
        EXPECT_EQ(take(rova_get_option(ctx.get(), c.package, c.section, c.option)), c.by_names);
        EXPECT_EQ(take(rova_get_option_cfg(ctx.get(), c.package, c.section, c.option)), c.by_path);
    }
}

// With a null option the result is the section's type, so "numbered" gives "5" and not its own
// name. An option given without a section resolves to nothing; the sections are not searched for
// it.
TEST_F(StringRead, SectionWithoutOptionReadsAsItsType) {
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "lan", nullptr)), "interface");
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "numbered", nullptr)), "5");
    // Naming the package alone resolves to neither a section nor an option.
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", nullptr, nullptr)), std::nullopt);
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", nullptr, "ifname")), std::nullopt);
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "nope", nullptr)), std::nullopt);
}

// Index 0 picks the first section of the type and -1 the last, so the first two rows reach
// different interfaces. Index 5 is past the end and "1x" is not a number; both must read as
// nothing. The loop uses by_path alone, so by_names stays empty in this table.
TEST_F(StringRead, PathTextAllowsExtendedSectionReferences) {
    const NamedRead cases[] = {
        {"rova_net", "@interface[0]", "ifname", std::nullopt, "eth0"},
        {"rova_net", "@interface[-1]", "proto", std::nullopt, "dhcp"},
        {"rova_net", "@switch[0]", "name", std::nullopt, "sw0"},
        {"rova_net", "@interface[5]", "proto", std::nullopt, std::nullopt},
        {"rova_net", "@interface[1x]", "proto", std::nullopt, std::nullopt},
    };
    for (const NamedRead &c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(take(rova_get_option_cfg(ctx.get(), c.package, c.section, c.option)), c.by_path);
    }
    // By names an extended reference is a literal section name, which
    // does not exist.
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "@interface[0]", "ifname")),
              std::nullopt);
}

TEST_F(StringRead, PathTextNeverResolvesACutOrAlteredPath) {
    // "rova_long.s." is 12 characters: an option name of 87 characters
    // gives a 99-character path, the most that fits; one more character
    // would be cut back to the shorter option's name.
    const std::string fits(87, 'o');
    const std::string too_long = fits + "o";
    sandbox.write("rova_long",
                  "config t 's'\n\toption " + fits + " 'shorter'\n\toption a 'plain'\n");
    Context fresh = sandbox.open();

    EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), "rova_long", "s", fits.c_str())), "shorter");
    // Taken after the one read that must succeed, so that the three refused reads below can be
    // shown to add no lookup.
    int lookups = interposed_calls.lookup_ptr;
    EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), "rova_long", "s", too_long.c_str())),
              std::nullopt);
    // Text after '=' would be taken as a value and leave "s.a" named.
    EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), "rova_long", "s", "a=x")), std::nullopt);
    EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), "rova_long", "s=x", "a")), std::nullopt);
    EXPECT_EQ(interposed_calls.lookup_ptr, lookups) << "a refused path reached libuci";
    // Shows that option "a" is there and readable, so the refusals above came from the '=' and not
    // from a missing option.
    EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), "rova_long", "s", "a")), "plain");
}

TEST_F(StringRead, PathTextWithANullNameIsRefusedWithoutLookup) {
    const char *names[][3] = {
        {nullptr, "lan", "ifname"},
        {"rova_net", nullptr, "ifname"},
        {"rova_net", "lan", nullptr},
    };
    // A fresh context has no package loaded, so the last check can tell that a refused read loaded
    // nothing either. The lookup count can be compared with 0 because SetUp reset it.
    Context fresh = sandbox.open();
    for (const auto &n : names) {
        EXPECT_EQ(take(rova_get_option_cfg(fresh.get(), n[0], n[1], n[2])), std::nullopt);
    }
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    EXPECT_FALSE(is_loaded(fresh.get(), "rova_net"));
}

// A nameless entry adds neither text nor a separator: "0-1" gives "a b" with one space, whereas an
// entry that is an empty string keeps its separator. A list left without any named entry, "--" or
// "", still reads as an empty string and not as null.
TEST_F(StringRead, EntriesWithoutANameAreSkipped) {
    struct Case {
        const char *layout; // original entries a=0 b=1 c=2, '-' nameless
        const char *joined;
    };
    const Case cases[] = {
        {"0-1", "a b"}, {"-0-1-2-", "a b c"}, {"--", ""}, {"", ""}, {"2-", "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        ListArrangement list(ctx.get(), "rova_lists", "l", "abc");
        list.arrange(c.layout);
        EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_lists", "l", "abc")), c.joined);
        EXPECT_EQ(take(rova_get_list_option(ctx.get(), "rova_lists", "l", "abc")), c.joined);
    }
}

TEST_F(StringRead, EmptyStringValueIsAnEmptyString) {
    // No file or change can hold an empty string option: point a loaded
    // one at an empty text by hand, and back before libuci frees it.
    uci_ptr ptr = resolve(ctx.get(), "rova_net", "wan", "proto");
    // Checked before the pointer is swapped, since a failed ASSERT leaves the test at once. The
    // reads after the swap use EXPECT, so a failure there still reaches the line that restores the
    // loaded value.
    ASSERT_EQ(ptr.o->type, UCI_TYPE_STRING);
    char empty[] = "";
    char *loaded = ptr.o->v.string;
    ptr.o->v.string = empty;
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "wan", "proto")), "");
    EXPECT_EQ(take(rova_get_option_cfg(ctx.get(), "rova_net", "wan", "proto")), "");
    EXPECT_EQ(take(rova_get_list_option(ctx.get(), "rova_net", "wan", "proto")), "");
    ptr.o->v.string = loaded;
}

// An option type that C code can store and the C++ enumeration cannot hold.
void store_option_type_7(uci_ptr &ptr) {
    int seven = 7;
    // The copy below writes sizeof seven bytes over the field; if the enumeration had another size
    // it would spill into the next member or set only part of the type. Copying bytes also avoids
    // making an enumeration value out of range.
    static_assert(sizeof ptr.o->type == sizeof seven);
    memcpy(&ptr.o->type, &seven, sizeof seven);
}

TEST_F(StringRead, RecordsWithoutAValueReadAsNothing) {
    // Neither a file nor a change makes such records: empty loaded ones
    // by hand, and put them back before libuci frees them.
    struct Case {
        const char *what;
        const char *section, *option;
        void (*hollow)(uci_ptr &);
    };
    const Case cases[] = {
        {"a section without a type", "lan", nullptr, [](uci_ptr &p) { p.s->type = nullptr; }},
        {"a string option without a value", "lan", "ifname",
         [](uci_ptr &p) { p.o->v.string = nullptr; }},
        {"an option neither string nor list", "lan", "ifname", store_option_type_7},
        {"a list option of another type", "lan", "dns", store_option_type_7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uci_ptr ptr = resolve(ctx.get(), "rova_net", c.section, c.option);
        // Copies are taken before hollow() runs, because it overwrites the only pointers to the
        // loaded values. ptr.o is null in the case that names a section alone, hence the test
        // before copying the option.
        uci_section saved_section = *ptr.s;
        uci_option saved_option{};
        if (ptr.o)
            saved_option = *ptr.o;
        c.hollow(ptr);

        EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", c.section, c.option)), std::nullopt);
        EXPECT_EQ(take(rova_get_list_option(ctx.get(), "rova_net", c.section, c.option)),
                  std::nullopt);
        // The caller's default must come back unchanged; -8 is unlikely to be mistaken for a
        // parsed value or an error code.
        EXPECT_EQ(rova_get_option_long(ctx.get(), "rova_net", c.section, c.option, -8), -8);
        // The path read refuses a null option before any lookup, so for the section case it would
        // say nothing about the missing type.
        if (c.option) {
            EXPECT_EQ(take(rova_get_option_cfg(ctx.get(), "rova_net", c.section, c.option)),
                      std::nullopt);
            // Starts at a value the call would not produce, so that -1 proves the count was
            // written on failure.
            int count = 12345;
            EXPECT_EQ(rova_get_list(ctx.get(), "rova_net", c.section, c.option, &count), nullptr);
            EXPECT_EQ(count, -1);
        }

        // Restores just the fields that the hollow functions change. This must happen in each
        // round, since later cases resolve the same section and option again.
        ptr.s->type = saved_section.type;
        if (ptr.o) {
            ptr.o->type = saved_option.type;
            ptr.o->v = saved_option.v;
        }
    }
    // The last case altered this very list, so reading it whole shows that the records were put
    // back.
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_net", "lan", "dns")), "1.1.1.1 9.9.9.9");
}

// Builds a file with one section "s" holding the list "big". Entries are put between single quotes
// unescaped, so they must not contain a quote themselves.
std::string list_config(const std::vector<std::string> &entries) {
    std::string text = "config t 's'\n";
    for (const std::string &e : entries)
        text += "\tlist big '" + e + "'\n";
    return text;
}

// The first two cases lie on either side of 256 bytes: 255 characters and the terminator fill them
// exactly, one more character does not fit. The others go far past that, with 300 * 5 + 299 = 1799
// characters from many entries and 1000 from a single one.
TEST_F(StringRead, LongJoinedListsComeBackWhole) {
    struct Case {
        const char *what;
        std::vector<std::string> entries;
    };
    // 4 x 50 + 51 characters and 4 separators: exactly 255.
    std::vector<std::string> exact(4, std::string(50, 'e'));
    exact.push_back(std::string(51, 'f'));
    std::vector<std::string> one_over = exact;
    one_over.back() += "g";
    const Case cases[] = {
        {"255 characters", exact},
        {"256 characters", one_over},
        {"many entries", std::vector<std::string>(300, "entry")},
        {"one long entry", {std::string(1000, 'z')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string joined;
        for (size_t i = 0; i < c.entries.size(); ++i)
            joined += (i ? " " : "") + c.entries[i];
        sandbox.write("rova_big", list_config(c.entries));
        // Each round rewrites rova_big, and a context that had already loaded it would keep the
        // previous round's entries.
        Context fresh = sandbox.open();
        EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_big", "s", "big")), joined);
        EXPECT_EQ(take(rova_get_list_option(fresh.get(), "rova_big", "s", "big")), joined);
    }
}

// The string is held while its option gets a longer value and then while the context is freed; a
// pointer into libuci's records would change or dangle at one of these steps. The caller releases
// it with free.
TEST_F(StringRead, ResultIsTheCallersOwnCopy) {
    char *before = rova_get_option(ctx.get(), "rova_net", "lan", "ifname");
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_net", "lan", "ifname", "a-longer-name"), 0);
    EXPECT_STREQ(before, "eth0");
    ctx.reset();
    EXPECT_STREQ(before, "eth0") << "a returned string must outlive its context";
    free(before);
}

TEST_F(StringRead, AMissingPackageLeavesItsErrorInTheContext) {
    EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_absent", "s", "o")), std::nullopt);
    // Must directly follow the failed read, as another libuci call on the context could replace
    // the error it holds. The rfind from position 0 tests for a prefix, so text after the message
    // is allowed.
    Output out = capture_output([&] { cli_perror(ctx.get(), "mine"); });
    EXPECT_EQ(out.err.rfind("mine: Entry not found", 0), 0u) << out.err;
    EXPECT_EQ(out.out, "");
}

} // namespace
} // namespace rova_test
