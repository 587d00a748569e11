// "@TYPE[N]" picks the N-th section whose type is exactly TYPE: types that
// share a prefix, differ only past their seventh byte, or only in length
// are told apart, also after a type was rewritten in place.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

const std::string long_a = std::string(300, 'a');
const std::string long_b = std::string(299, 'a') + "b";

std::string config() {
    std::string text;
    for (const std::string &type :
         {std::string("t"), std::string("tt"), std::string("abcdefg"), std::string("abcdefgh"),
          std::string("abcdefgi"), std::string("wifi-iface"), std::string("wifi-iface2"),
          std::string("t"), long_a, long_b, std::string("abcdefgh"), std::string("xabcdefgh"),
          std::string("yabcdefgh")})
        text += "config '" + type + "'\n";
    return text;
}

struct TypedCase {
    std::string section; // what follows "typed."
    int position;        // 0-based place of the section found, -1: none
};

// The 0-based place of "typed.SECTION" in the package, -1 when none.
int position_of(uci_context *ctx, uci_package *p, const std::string &section) {
    std::string text = "typed." + section;
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx, &ptr, text.data(), true) != UCI_OK || !ptr.s)
        return -1;
    int i = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (e == &ptr.s->e)
            return i;
        i++;
    }
    return -2;
}

TEST(TypedLookup, FindsExactlyThatType) {
    Sandbox box;
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(ctx, "typed", config(), &p), UCI_OK);
    const TypedCase cases[] = {
        {"@t[0]", 0},
        {"@t[1]", 7},
        {"@t[2]", -1},
        {"@tt[0]", 1},
        {"@abcdefg[0]", 2},
        {"@abcdefg[1]", -1},
        {"@abcdefgh[0]", 3},
        {"@abcdefgh[1]", 10},
        {"@abcdefgh[-1]", 10},
        {"@abcdefgi[0]", 4},
        {"@abcdefgj[0]", -1},
        {"@abcdef[0]", -1},
        {"@wifi-iface[0]", 5},
        {"@wifi-iface[1]", -1},
        {"@wifi-iface2[0]", 6},
        {"@wifi-ifac[0]", -1},
        {"@" + long_a + "[0]", 8},
        {"@" + long_b + "[-1]", 9},
        {"@" + long_a + "a[0]", -1},
        // Same length and last bytes, told apart by the first: one's cursor
        // at [0] is not the other's.
        {"@xabcdefgh[0]", 11},
        {"@yabcdefgh[0]", 12},
        {"@xabcdefgh[0]", 11},
        {"@yabcdefgh[1]", -1},
        {"@[3]", 3},
        {"@[-1]", 12},
        // Index texts: what strtoll reads whole, or nothing.
        {"@t[01]", 7},
        {"@t[+1]", 7},
        {"@t[ 1]", 7},
        {"@t[0000000001]", 7},
        {"@t[-0]", 0},
        {"@t[-2]", 0},
        {"@t[]", 0},
        {"@t[-]", -1},
        {"@t[1x]", -1},
        {"@t[1]]", -1},
        {"@t[2147483648]", -1},
        {"@t[4294967297]", -1}, // 2^32 + 1: not 1 in 32 bits
        {"@t[-4294967296]", -1},
        {"@t[-999999999]", -1},
    };
    for (const TypedCase &c : cases)
        EXPECT_EQ(position_of(ctx, p, c.section), c.position) << c.section.substr(0, 40);

    // The same length rewrites the type in place.
    std::string set = "typed.@abcdefgh[0]=abcdefgz";
    uci_ptr ptr{};
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, set.data(), true), UCI_OK);
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    EXPECT_EQ(position_of(ctx, p, "@abcdefgz[0]"), 3);
    EXPECT_EQ(position_of(ctx, p, "@abcdefgh[0]"), 10);
}

// The N-th section of TYPE by walking the list, NULL when none.
uci_section *walk_to(uci_package *p, const std::string &type, int n) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (type == s->type && n-- == 0)
            return s;
    }
    return nullptr;
}

uci_section *typed(uci_context *ctx, const std::string &type, int n) {
    std::string text = "cursor.@" + type + "[" + std::to_string(n) + "]";
    uci_ptr ptr{};
    return uci_lookup_ptr(ctx, &ptr, text.data(), true) == UCI_OK ? ptr.s : nullptr;
}

// Every @TYPE[N] of the three types, in falling, rising and mixed order, a
// far and a near one in turn, and with the types taken in turn, as a walk
// of the list finds them.
void expect_every_index(uci_context *ctx, uci_package *p) {
    // Falling first: its first lookups start from where the last call's
    // (mixed) order left each type.
    const int orders[][6] = {
        {5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, {3, 0, 4, 1, 5, 2}, {5, 0, 5, 1, 4, 1}};
    for (const auto &order : orders)
        for (int n : order)
            for (const char *type : {"a", "bb", "a_longer_type"})
                ASSERT_EQ(typed(ctx, type, n * 2), walk_to(p, type, n * 2))
                    << type << "[" << n * 2 << "]";
}

// Lookups resume from the last section found of their type: every change
// to the sections or their types must be seen by the next lookup.
TEST(TypedLookup, ChangesBetweenLookupsAreSeen) {
    Sandbox box;
    uci_context *ctx = box.context();
    std::string text;
    for (int i = 0; i < 36; i++)
        text += std::string("config ") +
                (i % 3 == 0   ? "a"
                 : i % 3 == 1 ? "bb"
                              : "a_longer_type") +
                " s" + std::to_string(i) + "\n";
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(ctx, "cursor", text, &p), UCI_OK);
    ASSERT_NO_FATAL_FAILURE(expect_every_index(ctx, p));
    auto set = [&](std::string change) {
        uci_ptr ptr{};
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, change.data(), true), UCI_OK) << change;
        ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK) << change;
    };
    const std::function<void()> changes[] = {
        [&] { set("cursor.s3=b"); }, // same length: in place
        // bb[4], where the last lookup of bb stopped, becomes a new record.
        [&] { set("cursor.s13=a_longer_type"); },
        [&] { set("cursor.fresh=a"); }, // added at the end
        [&] {
            uci_ptr ptr{};
            char del[] = "cursor.s0";
            ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, del, false), UCI_OK);
            ASSERT_EQ(uci_delete(ctx, &ptr), UCI_OK);
        },
        [&] { ASSERT_EQ(uci_reorder_section(ctx, walk_to(p, "a", 5), 0), UCI_OK); },
        [&] {
            uci_section *s = nullptr;
            ASSERT_EQ(uci_add_section(ctx, p, "bb", &s), UCI_OK);
            ASSERT_EQ(uci_reorder_section(ctx, s, 1), UCI_OK);
        },
    };
    for (const auto &change : changes) {
        ASSERT_NO_FATAL_FAILURE(change());
        ASSERT_NO_FATAL_FAILURE(expect_every_index(ctx, p));
    }
}

} // namespace
