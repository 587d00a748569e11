// Package names that are not plain names (paths, NULL, empty) never reach
// libuci: the reads find nothing, the other entry points return 1, and
// nothing is printed, loaded or written.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

constexpr const char victim_config[] = "config t 's'\n\toption o 'secret'\n\tlist l 'x'\n";

class PackageName : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        // A valid package beside the configuration directory, reachable
        // from it as "../victim".
        victim_path = sandbox.write_outside("victim", victim_config);
        sandbox.write_config("plain-name_9", victim_config);
        ctx = sandbox.open();
    }

    Sandbox sandbox;
    Context ctx;
    std::string victim_path;
};

// Each entry point called with a package name and section "s", option
// "o"; true when it returned the result for a request it refused: not
// found for the reads, 1 for the changes and commits.
struct EntryPoint {
    const char *name;
    std::function<bool(uci_context *, const char *)> refused;
};

const EntryPoint entry_points[] = {
    {"rova_get_option",
     [](uci_context *c, const char *p) { return !take(rova_get_option(c, p, "s", "o")); }},
    {"rova_get_option_cfg",
     [](uci_context *c, const char *p) { return !take(rova_get_option_cfg(c, p, "s", "o")); }},
    {"rova_get_option_long",
     [](uci_context *c, const char *p) { return rova_get_option_long(c, p, "s", "o", -5) == -5; }},
    {"rova_get_option_int",
     [](uci_context *c, const char *p) { return rova_get_option_int(c, p, "s", "o", -5) == -5; }},
    {"rova_get_list_option",
     [](uci_context *c, const char *p) { return !take(rova_get_list_option(c, p, "s", "l")); }},
    {"rova_get_list",
     [](uci_context *c, const char *p) {
         int count = 12345;
         char **entries = rova_get_list(c, p, "s", "l", &count);
         // A NULL name is an unusable request; any other name is not found.
         return !entries && count == (p ? 0 : -1);
     }},
    {"rova_add_option",
     [](uci_context *c, const char *p) { return rova_add_option(c, p, "s", "o", "v") == 1; }},
    {"rova_add_option_int",
     [](uci_context *c, const char *p) { return rova_add_option_int(c, p, "s", "o", 1) == 1; }},
    {"rova_add_option_llong",
     [](uci_context *c, const char *p) { return rova_add_option_llong(c, p, "s", "o", 1) == 1; }},
    {"rova_add_list_option",
     [](uci_context *c, const char *p) { return rova_add_list_option(c, p, "s", "l", "v") == 1; }},
    {"rova_del_list_option",
     [](uci_context *c, const char *p) { return rova_del_list_option(c, p, "s", "l", "x") == 1; }},
    {"rova_delete", [](uci_context *c, const char *p) { return rova_delete(c, p, "s", "o") == 1; }},
    {"rova_commit", [](uci_context *c, const char *p) { return rova_commit(c, p) == 1; }},
    {"rova_logged_commit",
     [](uci_context *c, const char *p) { return rova_logged_commit(c, p) == 1; }},
};

TEST_F(PackageName, OnlyPlainNamesReachLibuci) {
    const std::string names[] = {
        victim_path,   // absolute path
        "./../victim", // relative path
        "../victim",   // climbs out of the directory
        "sub/../../victim", "plain-name_9/",
        ".plain-name_9",
        "plain-name_9.s", // a path text, not a name
        "plain name",       "",
    };
    for (const EntryPoint &entry : entry_points) {
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(entry.name) + "(\"" + name + "\")");
            interposed_reset();
            Output out =
                capture_output([&] { EXPECT_TRUE(entry.refused(ctx.get(), name.c_str())); });
            EXPECT_TRUE(out.empty()) << out.err;
            EXPECT_EQ(interposed_calls.lookup_ptr, 0);
        }
        SCOPED_TRACE(std::string(entry.name) + "(NULL)");
        interposed_reset();
        Output out = capture_output([&] { EXPECT_TRUE(entry.refused(ctx.get(), nullptr)); });
        EXPECT_TRUE(out.empty()) << out.err;
        EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    }
    EXPECT_TRUE(uci_list_empty(&ctx.get()->root)) << "a package was loaded";
    EXPECT_EQ(sandbox.read_config("../victim"), victim_config);
}

TEST_F(PackageName, LettersDigitsUnderscoreAndHyphenArePlain) {
    EXPECT_EQ(take(rova_get_option(ctx.get(), "plain-name_9", "s", "o")), "secret");
    EXPECT_EQ(take(rova_get_option_cfg(ctx.get(), "plain-name_9", "s", "o")), "secret");
    EXPECT_EQ(rova_add_option(ctx.get(), "plain-name_9", "s", "o", "changed"), 0);
    EXPECT_EQ(rova_commit(ctx.get(), "plain-name_9"), 0);
    Context fresh = sandbox.open();
    EXPECT_EQ(take(rova_get_option(fresh.get(), "plain-name_9", "s", "o")), "changed");
}

} // namespace
} // namespace rova_test
