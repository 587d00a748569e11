// Package names that would reach outside the configuration directory, or
// that libuci refuses, never reach libuci: the reads find nothing, the
// changes and commits return 1, the context's error is an invalid argument,
// nothing is loaded or written, and only the writers that report a failed
// lookup print, the invalid argument.  Names whose changes libuci would
// lose at commit are read, and their changes and commits refused alike
// with UCI_ERR_INVAL.  Every other name that libuci loads is read and
// written like any other.
#include <functional>
#include <string>
#include <vector>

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

// The reads called with a package name and section "s", option "o" (or
// list "l"); true when it returned the result for a request it refused:
// not found.
struct Read {
    const char *name;
    std::function<bool(uci_context *, const char *)> refused;
};

const Read reads[] = {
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
};

// The changes and commits, each called with a package name and section
// "s", option "o" (or list "l"), returning its result.
struct Change {
    const char *name;
    std::function<int(uci_context *, const char *)> call;
    bool prints; // reports a refused package as a failed lookup: "rova: message"
};

const Change changes[] = {
    {"rova_add_option",
     [](uci_context *c, const char *p) { return rova_add_option(c, p, "s", "o", "v"); }, true},
    {"rova_add_option_int",
     [](uci_context *c, const char *p) { return rova_add_option_int(c, p, "s", "o", 1); }, false},
    {"rova_add_option_llong",
     [](uci_context *c, const char *p) { return rova_add_option_llong(c, p, "s", "o", 1); }, false},
    {"rova_add_list_option",
     [](uci_context *c, const char *p) { return rova_add_list_option(c, p, "s", "l", "v"); }, true},
    {"rova_del_list_option",
     [](uci_context *c, const char *p) { return rova_del_list_option(c, p, "s", "l", "x"); }, true},
    {"rova_delete", [](uci_context *c, const char *p) { return rova_delete(c, p, "s", "o"); },
     false},
    {"rova_commit", [](uci_context *c, const char *p) { return rova_commit(c, p); }, false},
    {"rova_logged_commit", [](uci_context *c, const char *p) { return rova_logged_commit(c, p); },
     false},
};

// Calls the change on a package name that librova refuses, in ctx and in
// no context: result, no libuci call, the context's error an invalid
// argument replacing the one before, and "rova: Invalid argument" printed
// once by the printing writers, nothing by the others or without a
// context.
void expect_refused(const Change &change, uci_context *ctx, const char *name, int result) {
    ctx->err = UCI_ERR_NOTFOUND;
    interposed_reset();
    Output out = capture_output([&] { EXPECT_EQ(change.call(ctx, name), result); });
    EXPECT_EQ(out.out, "");
    if (change.prints)
        EXPECT_EQ(message_text(out.err), "rova: Invalid argument");
    else
        EXPECT_EQ(out.err, "");
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    EXPECT_EQ(ctx->err, UCI_ERR_INVAL);

    out = capture_output([&] { EXPECT_EQ(change.call(nullptr, name), result); });
    EXPECT_TRUE(out.empty()) << out.err;
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
}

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
    std::vector<const char *> refused;
    for (const std::string &name : names)
        refused.push_back(name.c_str());
    refused.push_back(nullptr);
    // An earlier error in the context, which a refusal must replace.
    free(rova_get_option(ctx.get(), "rova_absent", "s", "o"));
    ASSERT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
    for (const char *name : refused) {
        const std::string shown = name ? "\"" + std::string(name) + "\"" : "NULL";
        for (const Read &read : reads) {
            SCOPED_TRACE(std::string(read.name) + "(" + shown + ")");
            ctx.get()->err = UCI_ERR_NOTFOUND;
            interposed_reset();
            Output out = capture_output([&] { EXPECT_TRUE(read.refused(ctx.get(), name)); });
            EXPECT_TRUE(out.empty()) << out.err;
            EXPECT_EQ(interposed_calls.lookup_ptr, 0);
            EXPECT_EQ(ctx.get()->err, UCI_ERR_INVAL);
        }
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.name) + "(" + shown + ")");
            expect_refused(change, ctx.get(), name, 1);
        }
    }
    EXPECT_TRUE(uci_list_empty(&ctx.get()->root)) << "a package was loaded";
    EXPECT_EQ(sandbox.read("../victim"), victim_config);
}

TEST_F(PackageName, NamesWhoseChangesLibuciWouldLoseAreOnlyRead) {
    // libuci loads and reads these, but the saved changes of a package so
    // named do not read back, and a commit would return 0 having lost
    // them.  By path only names without '.' and '=' are read: either would
    // make the path text name another element.
    const struct {
        const char *name;
        bool by_path;
    } cases[] = {
        {"a.b", false},   {"a..b", false},   {"trailing.", false}, {"k=v", false},
        {"q'uote", true}, {"q\"uote", true}, {"h#ash", true},      {"s;emi", true},
        {"b\\ack", true}, {"+x", true},      {"-x", true},         {"@x", true},
        {"^x", true},     {"|x", true},      {"~x", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.write(c.name, victim_config);
        Context first = sandbox.open();
        EXPECT_EQ(take(rova_get_option(first.get(), c.name, "s", "o")), "secret");
        EXPECT_EQ(take(rova_get_option_cfg(first.get(), c.name, "s", "o")),
                  c.by_path ? std::optional<std::string>("secret") : std::nullopt);
        int count = 0;
        char **entries = rova_get_list(first.get(), c.name, "s", "l", &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(entries[0], "x");
        free(entries[0]);
        free(entries);
        for (const Change &change : changes) {
            SCOPED_TRACE(change.name);
            expect_refused(change, first.get(), c.name, UCI_ERR_INVAL);
        }
        EXPECT_EQ(take(rova_get_option(first.get(), c.name, "s", "o")), "secret");
        first.reset();
        EXPECT_EQ(sandbox.read(c.name), victim_config);
    }
}

TEST_F(PackageName, EveryOtherNameIsReadAndWritten) {
    // Names of files in the configuration directory that libuci loads and
    // whose changes it keeps.
    const char *const names[] = {"plain-name_9", "r+plus", "a@b", "x~y:z,1", "10",
                                 "x+",           "a$b",    "a,b", "under_",  "x-"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        sandbox.write(name, victim_config);
        Context first = sandbox.open();
        EXPECT_EQ(take(rova_get_option(first.get(), name, "s", "o")), "secret");
        EXPECT_EQ(take(rova_get_option_cfg(first.get(), name, "s", "o")), "secret");
        int count = 0;
        char **entries = rova_get_list(first.get(), name, "s", "l", &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(entries[0], "x");
        free(entries[0]);
        free(entries);
        EXPECT_EQ(rova_add_option(first.get(), name, "s", "o", "changed"), 0);
        EXPECT_EQ(rova_add_list_option(first.get(), name, "s", "l", "y"), 0);
        EXPECT_EQ(rova_commit(first.get(), name), 0);
        Context fresh = sandbox.open();
        EXPECT_EQ(take(rova_get_option(fresh.get(), name, "s", "o")), "changed");
        EXPECT_EQ(take(rova_get_option(fresh.get(), name, "s", "l")), "x y");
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
