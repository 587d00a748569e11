// "@TYPE[N]" picks the N-th section whose type is exactly TYPE: types that
// share a prefix, differ only past their seventh byte, or only in length
// are told apart, also after a type was rewritten in place.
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
          std::string("t"), long_a, long_b, std::string("abcdefgh")})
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
        {"@[3]", 3},
        {"@[-1]", 10},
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

} // namespace
