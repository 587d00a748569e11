// Package names that would reach outside the configuration directory, or
// that libuci refuses, never reach libuci: the reads find nothing, the other
// entry points return 1, the context's error is an invalid argument, and
// nothing is printed, loaded or written.  Every other name that libuci loads
// is read and written like any other.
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
        sandbox.write("plain-name_9", victim_config);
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

TEST_F(PackageName, NamesThatAreNotAFileOfTheDirectoryNeverReachLibuci) {
    const std::string names[] = {
        victim_path,   // absolute path
        "./../victim", // relative path
        "../victim",   // climbs out of the directory
        "sub/../../victim",
        "plain-name_9/",
        ".plain-name_9", // a hidden file
        ".",
        "..",
        // Names that libuci itself refuses: not printable ASCII without space.
        "plain name",
        "tab\tname",
        "caf\xc3\xa9",
        "del\x7f",
        "",
    };
    // An earlier error in the context, which a refusal must replace.
    free(rova_get_option(ctx.get(), "rova_absent", "s", "o"));
    ASSERT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
    for (const EntryPoint &entry : entry_points) {
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(entry.name) + "(\"" + name + "\")");
            ctx.get()->err = UCI_ERR_NOTFOUND;
            interposed_reset();
            Output out =
                capture_output([&] { EXPECT_TRUE(entry.refused(ctx.get(), name.c_str())); });
            EXPECT_TRUE(out.empty()) << out.err;
            EXPECT_EQ(interposed_calls.lookup_ptr, 0);
            EXPECT_EQ(ctx.get()->err, UCI_ERR_INVAL);
        }
        SCOPED_TRACE(std::string(entry.name) + "(NULL)");
        ctx.get()->err = UCI_ERR_NOTFOUND;
        interposed_reset();
        Output out = capture_output([&] { EXPECT_TRUE(entry.refused(ctx.get(), nullptr)); });
        EXPECT_TRUE(out.empty()) << out.err;
        EXPECT_EQ(interposed_calls.lookup_ptr, 0);
        EXPECT_EQ(ctx.get()->err, UCI_ERR_INVAL);
    }
    EXPECT_TRUE(uci_list_empty(&ctx.get()->root)) << "a package was loaded";
    EXPECT_EQ(sandbox.read("../victim"), victim_config);
}

TEST_F(PackageName, EveryOtherNameIsReadAndWritten) {
    // Names of files in the configuration directory that libuci loads.
    // By path only names without '.' and '=' are taken: either would make
    // the path text name another element.
    const struct {
        const char *name;
        bool by_path;
    } cases[] = {
        {"plain-name_9", true}, {"r+plus", true},     {"a@b", true},  {"q'uote", true},
        {"x~y:z,1", true},      {"10", true},         {"a.b", false}, {"a..b", false},
        {"k=v", false},         {"trailing.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.write(c.name, victim_config);
        Context first = sandbox.open();
        EXPECT_EQ(take(rova_get_option(first.get(), c.name, "s", "o")), "secret");
        interposed_reset();
        EXPECT_EQ(take(rova_get_option_cfg(first.get(), c.name, "s", "o")),
                  c.by_path ? std::optional<std::string>("secret") : std::nullopt);
        EXPECT_EQ(interposed_calls.lookup_ptr, c.by_path ? 1 : 0);
        int count = 0;
        char **entries = rova_get_list(first.get(), c.name, "s", "l", &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(entries[0], "x");
        free(entries[0]);
        free(entries);
        EXPECT_EQ(rova_add_option(first.get(), c.name, "s", "o", "changed"), 0);
        EXPECT_EQ(rova_commit(first.get(), c.name), 0);
        Context fresh = sandbox.open();
        EXPECT_EQ(take(rova_get_option(fresh.get(), c.name, "s", "o")), "changed");
    }
}

TEST_F(PackageName, ANameWithoutAFileIsLeftToLibuci) {
    // Not a path: libuci looks for the file and does not find it.
    interposed_reset();
    EXPECT_EQ(take(rova_get_option(ctx.get(), "plain-name_9.s", "s", "o")), std::nullopt);
    EXPECT_EQ(interposed_calls.lookup_ptr, 1);
    EXPECT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
}

} // namespace
} // namespace rova_test
