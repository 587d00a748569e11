// rova_add_list_option, rova_del_list_option and rova_delete.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "net_package_test.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Tests list additions, list removals and deletions on rova_net, using the context and the read
// helper inherited from NetPackageTest. Lists are read back as one string with spaces between the
// entries, which shows both content and order. The interposed counters tell apart a call that
// libuci answered, a refusal made before any lookup, and a package that could not be loaded.
// Changes stay in the context's memory, and the last test relies on that when it looks for the old
// values in a new context.
class ListEdit : public NetPackageTest {};

TEST_F(ListEdit, AddsAndRemovesEntries) {
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", "lan", "dns", "8.8.8.8"), 0);
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1 9.9.9.9 8.8.8.8");
    EXPECT_EQ(rova_del_list_option(ctx.get(), "rova_net", "lan", "dns", "9.9.9.9"), 0);
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1 8.8.8.8");
    // An option the section does not hold yet becomes a new list.
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", "wan", "ntp", "a"), 0);
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", "wan", "ntp", "b"), 0);
    EXPECT_EQ(read("wan", "ntp"), "a b");
    // One libuci call for each addition: one for dns and two for ntp.
    EXPECT_EQ(interposed_calls.add_list, 3);
    EXPECT_EQ(interposed_calls.del_list, 1);
}

TEST_F(ListEdit, RemovingWhatIsNotThereIsLeftToLibuci) {
    const struct {
        const char *option, *value;
    } cases[] = {{"dns", "not-there"}, {"nope", "x"}, {"ifname", "eth0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        // Cleared for each case, so that the count of 1 and the recorded result belong to this
        // call and not to an earlier one.
        interposed_reset();
        int result = rova_del_list_option(ctx.get(), "rova_net", "lan", c.option, c.value);
        EXPECT_EQ(interposed_calls.del_list, 1);
        // The code is not fixed here, since libuci decides what removing a missing entry returns.
        // The test asks only that librova hands that result back unchanged.
        EXPECT_EQ(result, interposed_record.change_result);
    }
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1 9.9.9.9");
}

TEST_F(ListEdit, DeletesOptionsAndSections) {
    EXPECT_EQ(rova_delete(ctx.get(), "rova_net", "lan", "proto"), 0);
    EXPECT_EQ(read("lan", "proto"), std::nullopt);
    EXPECT_EQ(read("lan", "ifname"), "eth0");
    EXPECT_EQ(rova_delete(ctx.get(), "rova_net", "lan", "dns"), 0);
    EXPECT_EQ(read("lan", "dns"), std::nullopt);
    EXPECT_EQ(rova_delete(ctx.get(), "rova_net", "wan", nullptr), 0);
    // Without an option the read gives the section's type, as the lan check below shows with
    // interface; no value means that the section itself is gone.
    EXPECT_EQ(read("wan", nullptr), std::nullopt);
    EXPECT_EQ(read("wan", "proto"), std::nullopt);
    EXPECT_EQ(read("lan", nullptr), "interface");
}

TEST_F(ListEdit, DeletionsLibuciRefusesReturnItsCode) {
    const struct {
        const char *what;
        const char *section, *option;
        int code;
    } cases[] = {
        {"missing option", "lan", "nope", UCI_ERR_NOTFOUND},
        {"missing section", "nope", nullptr, UCI_ERR_NOTFOUND},
        {"the package itself", nullptr, nullptr, UCI_ERR_INVAL},
        {"an option without a section", nullptr, "ifname", UCI_ERR_INVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        interposed_reset();
        Output out = capture_output(
            [&] { EXPECT_EQ(rova_delete(ctx.get(), "rova_net", c.section, c.option), c.code); });
        // One call to libuci's delete shows that the code came from libuci and was not a refusal
        // by librova, unlike the list additions tested next.
        EXPECT_EQ(interposed_calls.delete_, 1);
        EXPECT_TRUE(out.empty()) << out.err;
    }
    EXPECT_EQ(read("lan", "ifname"), "eth0");
}

TEST_F(ListEdit, ListAdditionsLibuciWouldNotKeepAreRefused) {
    const struct {
        const char *what;
        const char *section, *option, *value;
    } cases[] = {
        // Without an option name libuci may create an option without a name.
        {"no option name", "lan", nullptr, "x"},
        {"no section or option", nullptr, nullptr, "x"},
        {"option name with '-'", "lan", "bad-opt", "x"},
        {"empty option name", "lan", "", "x"},
        {"section name with '-'", "bad-name", "dns", "x"},
        {"value with byte 2", "lan", "dns", "a\x02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        interposed_reset();
        Output out = capture_output([&] {
            EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", c.section, c.option, c.value),
                      UCI_ERR_INVAL);
        });
        // The refusal comes before the lookup, so it does not depend on whether the package is
        // loaded or can be loaded at all.
        EXPECT_EQ(interposed_calls.lookup_ptr, 0) << "refused before reaching libuci";
        EXPECT_EQ(interposed_calls.add_list, 0);
        EXPECT_TRUE(out.empty()) << out.err;
    }
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1 9.9.9.9");
    // Empty entries and entries with tab or LF are valid text.
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", "lan", "dns", ""), 0);
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", "lan", "dns", "a\tb"), 0);
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1 9.9.9.9  a\tb");
}

TEST_F(ListEdit, MissingPackage) {
    interposed_reset();
    Output add = capture_output(
        [&] { EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_absent", "s", "o", "v"), 1); });
    Output del = capture_output(
        [&] { EXPECT_EQ(rova_del_list_option(ctx.get(), "rova_absent", "s", "o", "v"), 1); });
    Output erase =
        capture_output([&] { EXPECT_EQ(rova_delete(ctx.get(), "rova_absent", "s", "o"), 1); });
    // Both list writers print the error themselves; rova_delete returns the same 1 but leaves the
    // printing to its caller, so its output is checked separately.
    for (const Output *printed : {&add, &del}) {
        EXPECT_EQ(printed->err.rfind("rova: Entry not found", 0), 0u) << printed->err;
        EXPECT_EQ(printed->out, "");
    }
    EXPECT_TRUE(erase.empty()) << erase.err;
    EXPECT_EQ(interposed_calls.cli_perror, 2);
    EXPECT_EQ(interposed_calls.perror, 2);
    // Without a package there is nothing to change, so none of the three functions may go on to
    // libuci's change calls after the failed lookup.
    EXPECT_EQ(interposed_calls.add_list + interposed_calls.del_list + interposed_calls.delete_, 0);
}

// Overwrites the caller's arrays right after each call. If the stored change still pointed into
// them, the read below would find X and Y characters and not the original text.
TEST_F(ListEdit, CallerMayReuseItsStringsAtOnce) {
    char section[] = "wan", option[] = "ntp", value[] = "kept";
    EXPECT_EQ(rova_add_list_option(ctx.get(), "rova_net", section, option, value), 0);
    // The -1 spares the terminating zero, so the array remains a valid string: of the 5 bytes of
    // "kept", 4 are overwritten.
    memset(value, 'X', sizeof value - 1);
    memset(option, 'Y', sizeof option - 1);
    memset(section, 'Z', sizeof section - 1);
    EXPECT_EQ(read("wan", "ntp"), "kept");
    char removed[] = "9.9.9.9";
    EXPECT_EQ(rova_del_list_option(ctx.get(), "rova_net", "lan", "dns", removed), 0);
    memset(removed, 'X', sizeof removed - 1);
    EXPECT_EQ(read("lan", "dns"), "1.1.1.1");
}

TEST_F(ListEdit, ChangesWithoutCommitAreGoneInANewContext) {
    ASSERT_EQ(rova_add_list_option(ctx.get(), "rova_net", "lan", "dns", "8.8.8.8"), 0);
    ASSERT_EQ(rova_delete(ctx.get(), "rova_net", "lan", "ifname"), 0);
    // Ends the context with its two uncommitted changes first, so the new one can get its values
    // only from the saved file.
    ctx.reset();
    Context fresh = sandbox.open();
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "lan", "dns")), "1.1.1.1 9.9.9.9");
    EXPECT_EQ(take(rova_get_option(fresh.get(), "rova_net", "lan", "ifname")), "eth0");
}

} // namespace
} // namespace rova_test
