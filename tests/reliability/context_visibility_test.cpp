/*
 * What a new context sees: a change made but not committed is gone (and
 * nothing on disk changed), a committed one is read back, and a saved but
 * uncommitted one is replayed from the save directory until reverted.
 * Both roads are checked: librova's entry points and the engine's own
 * interface.
 */
#include <gtest/gtest.h>

#include <rova.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "files.h"
#include "process_support.h"
#include "scratch_dir.h"
#include "support.h"

using namespace reliab;
using namespace test_support;

namespace {

constexpr char kConfig[] = "\nconfig iface 'lan'\n\toption proto 'static'\n\toption mtu '1500'\n"
                           "\tlist dns 'a'\n\n";

// One road to the configuration: librova or the engine.
struct Road {
    const char *name;
    uci_context *(*open)(const std::string &confdir, const std::string &savedir);
    void (*close)(uci_context *);
    int (*set)(uci_context *, const char *option, const char *value);
    int (*add_list)(uci_context *, const char *option, const char *value);
    int (*remove)(uci_context *, const char *option);
    int (*commit)(uci_context *);
};

// Engine road: a lookup of "rlvis.lan.OPTION=VALUE" handed to OPERATION.
int engine_change(uci_context *ctx, const char *option, const char *value,
                  int (*operation)(uci_context *, uci_ptr *)) {
    std::string text = std::string("rlvis.lan.") + option + (value ? std::string("=") + value : "");
    uci_ptr ptr = {};
    int rc = uci_lookup_ptr(ctx, &ptr, text.data(), false);
    return rc ? rc : operation(ctx, &ptr);
}

const Road kRova = {
    "rova",
    open_rova_context,
    uci_cleanup,
    [](uci_context *c, const char *o, const char *v) {
        return rova_add_option(c, "rlvis", "lan", o, v);
    },
    [](uci_context *c, const char *o, const char *v) {
        return rova_add_list_option(c, "rlvis", "lan", o, v);
    },
    [](uci_context *c, const char *o) { return rova_delete(c, "rlvis", "lan", o); },
    [](uci_context *c) { return rova_commit(c, "rlvis"); },
};

const Road kEngine = {
    "engine",
    open_context,
    uci_free_context,
    [](uci_context *c, const char *o, const char *v) { return engine_change(c, o, v, uci_set); },
    [](uci_context *c, const char *o, const char *v) {
        return engine_change(c, o, v, uci_add_list);
    },
    [](uci_context *c, const char *o) { return engine_change(c, o, nullptr, uci_delete); },
    [](uci_context *c) {
        uci_package *p = find_package(c, "rlvis");
        return p ? uci_commit(c, &p, false) : UCI_ERR_NOTFOUND;
    },
};

class ContextVisibility : public ::testing::TestWithParam<const Road *> {
  protected:
    ScratchDir dir{"reliab-vis"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();

    void SetUp() override { write_file_or_abort(confdir + "/rlvis", kConfig); }

    // The four changes every case makes.
    void change(uci_context *ctx) {
        const Road &road = *GetParam();
        ASSERT_EQ(road.set(ctx, "proto", "dhcp"), 0);
        ASSERT_EQ(road.set(ctx, "added", "new"), 0);
        ASSERT_EQ(road.remove(ctx, "mtu"), 0);
        ASSERT_EQ(road.add_list(ctx, "dns", "b"), 0);
    }

    // Option values as a new context reads them: "proto added mtu dns".
    std::string seen_by_new_context() {
        uci_context *ctx = open_rova_context(confdir, savedir);
        std::string seen;
        for (const char *option : {"proto", "added", "mtu", "dns"}) {
            char *v = rova_get_option(ctx, "rlvis", "lan", option);
            seen += std::string(seen.empty() ? "" : " ") + (v ? v : "-");
            free(v);
        }
        uci_cleanup(ctx);
        return seen;
    }
};

TEST_P(ContextVisibility, ChangeWithoutCommitIsGoneInNewContext) {
    TreeSnapshot before = snapshot_tree(dir.root());
    uci_context *ctx = GetParam()->open(confdir, savedir);
    change(ctx);
    GetParam()->close(ctx);
    EXPECT_EQ(describe_difference(before, snapshot_tree(dir.root())), "");
    EXPECT_EQ(seen_by_new_context(), "static - 1500 a");
}

TEST_P(ContextVisibility, CommittedChangeIsReadBackInNewContext) {
    uci_context *ctx = GetParam()->open(confdir, savedir);
    change(ctx);
    ASSERT_EQ(GetParam()->commit(ctx), 0);
    // Still open: the committing context does not hide it.
    EXPECT_EQ(seen_by_new_context(), "dhcp new - a b");
    GetParam()->close(ctx);
    EXPECT_EQ(seen_by_new_context(), "dhcp new - a b");
    EXPECT_EQ(read_file(savedir + "/rlvis"), "");
    EXPECT_EQ(temporaries_of(confdir, "rlvis"), "");
}

// Saved changes stay pending: a new context replays them over the
// unchanged file, and a revert drops them.
TEST(ContextVisibilityEngine, SavedChangeIsPendingUntilRevertedOrCommitted) {
    ScratchDir dir("reliab-vis-save");
    std::string confdir = dir.confdir(), savedir = dir.savedir();
    write_file_or_abort(confdir + "/rlvis", kConfig);
    uci_context *ctx = open_context(confdir, savedir);
    ASSERT_EQ(engine_change(ctx, "proto", "dhcp", uci_set), 0);
    ASSERT_EQ(uci_save(ctx, find_package(ctx, "rlvis")), 0);
    uci_free_context(ctx);
    EXPECT_EQ(read_file(confdir + "/rlvis"), kConfig);

    auto proto_in_new_context = [&]() {
        uci_context *c = open_rova_context(confdir, savedir);
        char *v = rova_get_option(c, "rlvis", "lan", "proto");
        std::string s = v ? v : "-";
        free(v);
        uci_cleanup(c);
        return s;
    };
    EXPECT_EQ(proto_in_new_context(), "dhcp");

    ctx = open_context(confdir, savedir);
    uci_ptr ptr = {};
    char text[] = "rlvis.lan.proto";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), 0);
    ASSERT_EQ(uci_revert(ctx, &ptr), 0);
    uci_free_context(ctx);
    EXPECT_EQ(proto_in_new_context(), "static");
    EXPECT_EQ(read_file(confdir + "/rlvis"), kConfig);
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextVisibility, ::testing::Values(&kRova, &kEngine),
                         [](const auto &info) { return std::string(info.param->name); });

} // namespace
