// What every entry point has in common: how many lookups it makes, and
// that only the three printing writers print, through cli_perror.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// An entry point called on a target's package, section and option, with a
// fixed value where it takes one.  The commits take the package alone;
// rova_count_sections takes the package as the context holds it, and the
// section's name as the type.
struct EntryPoint {
    const char *name;
    std::function<void(uci_context *, const char *, const char *, const char *)> call;
    int lookups;                      // lookup calls per call, its own or through rova_get_option
    bool prints_failures;             // prints the error of a failed lookup call
    bool refuses_null_option = false; // no lookup at all without an option
};

void free_list(char **entries, int count) {
    for (int i = 0; i < count; ++i)
        free(entries[i]);
    free(entries);
}

using C = uci_context *;
using S = const char *;

const EntryPoint entry_points[] = {
    {"rova_get_option", [](C c, S p, S s, S o) { free(rova_get_option(c, p, s, o)); }, 1, false},
    {"rova_get_option_cfg", [](C c, S p, S s, S o) { free(rova_get_option_cfg(c, p, s, o)); }, 1,
     false, true},
    {"rova_get_option_long", [](C c, S p, S s, S o) { rova_get_option_long(c, p, s, o, 0); }, 1,
     false},
    {"rova_get_option_int", [](C c, S p, S s, S o) { rova_get_option_int(c, p, s, o, 0); }, 1,
     false},
    {"rova_get_list_option", [](C c, S p, S s, S o) { free(rova_get_list_option(c, p, s, o)); }, 1,
     false},
    {"rova_get_list",
     [](C c, S p, S s, S o) {
         int count = 0;
         char **entries = rova_get_list(c, p, s, o, &count);
         free_list(entries, entries ? count : 0);
     },
     1, false, true},
    {"rova_count_sections",
     [](C c, S p, S s, S) {
         uci_package *pkg = uci_lookup_package(c, p);
         rova_count_sections(pkg, s);
     },
     0, false},
    {"rova_add_option", [](C c, S p, S s, S o) { rova_add_option(c, p, s, o, "v"); }, 1, true},
    {"rova_add_option_int", [](C c, S p, S s, S o) { rova_add_option_int(c, p, s, o, 1); }, 1,
     false},
    {"rova_add_option_llong", [](C c, S p, S s, S o) { rova_add_option_llong(c, p, s, o, 1); }, 1,
     false},
    {"rova_add_list_option", [](C c, S p, S s, S o) { rova_add_list_option(c, p, s, o, "v"); }, 1,
     true, true},
    {"rova_del_list_option",
     [](C c, S p, S s, S o) { rova_del_list_option(c, p, s, o, "1.1.1.1"); }, 1, true},
    {"rova_delete", [](C c, S p, S s, S o) { rova_delete(c, p, s, o); }, 1, false},
    {"rova_commit", [](C c, S p, S, S) { rova_commit(c, p); }, 1, false},
    {"rova_logged_commit", [](C c, S p, S, S) { rova_logged_commit(c, p); }, 1, false},
};

class Interface : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
    }

    Sandbox sandbox;
};

// Targets that resolve, that resolve only part of the way, or whose
// package cannot be loaded.
struct Target {
    const char *what;
    const char *package, *section, *option;
    bool lookup_fails;
};

const Target targets[] = {
    {"a list option", "rova_net", "lan", "dns", false},
    {"a string option", "rova_net", "lan", "ifname", false},
    {"a section", "rova_net", "lan", nullptr, false},
    {"a missing option", "rova_net", "lan", "nope", false},
    {"a missing section", "rova_net", "nope", "dns", false},
    {"a missing package", "rova_absent", "lan", "dns", true},
};

TEST_F(Interface, OnlyThePrintingWritersPrintAndOnlyOnAFailedLookup) {
    for (const EntryPoint &entry : entry_points) {
        for (const Target &target : targets) {
            SCOPED_TRACE(std::string(entry.name) + " on " + target.what);
            // A new context each time, so that the first lookup loads.
            Context ctx = sandbox.open();
            interposed_reset();
            Output out = capture_output(
                [&] { entry.call(ctx.get(), target.package, target.section, target.option); });
            EXPECT_EQ(out.out, "");
            bool prints = entry.prints_failures && target.lookup_fails;
            EXPECT_EQ(interposed_calls.cli_perror, prints ? 1 : 0);
            EXPECT_EQ(interposed_calls.perror, prints ? 1 : 0) << "uci_perror only from cli_perror";
            if (!prints) {
                EXPECT_EQ(out.err, "");
                continue;
            }
            EXPECT_STREQ(interposed_record.cli_perror_prefix, "rova");
            Output again = capture_output([&] { uci_perror(ctx.get(), "rova"); });
            EXPECT_EQ(message_text(out.err), message_text(again.err))
                << "the context's last error after \"rova\"";
        }
    }
}

TEST_F(Interface, WithoutAContextNothingPrints) {
    for (const EntryPoint &entry : entry_points) {
        // It takes a package, not a context.
        if (entry.lookups == 0)
            continue;
        for (const Target &target : targets) {
            SCOPED_TRACE(std::string(entry.name) + " on " + target.what);
            interposed_reset();
            Output out = capture_output(
                [&] { entry.call(nullptr, target.package, target.section, target.option); });
            EXPECT_TRUE(out.empty()) << out.err;
            EXPECT_EQ(interposed_calls.cli_perror, 0);
        }
    }
}

TEST_F(Interface, EachCallMakesAtMostOneLookup) {
    Context ctx = sandbox.open();
    for (const EntryPoint &entry : entry_points) {
        for (const Target &target : targets) {
            SCOPED_TRACE(std::string(entry.name) + " on " + target.what);
            interposed_reset();
            capture_output(
                [&] { entry.call(ctx.get(), target.package, target.section, target.option); });
            EXPECT_EQ(interposed_calls.lookup_ptr,
                      entry.refuses_null_option && !target.option ? 0 : entry.lookups);
        }
    }
    interposed_reset();
    uci_cleanup(uci_init());
    cli_perror(ctx.get(), "x");
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
}

} // namespace
} // namespace rova_test
