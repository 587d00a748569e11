// A save directory that holds the config files themselves: the delta file
// of a package would be its own config file.  Commit must not wait on its
// own lock, and nothing may write delta lines into or empty the config file.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

struct SaveDirCase {
    const char *what;
    // The save directory, relative to the sandbox root.
    const char *savedir;
    bool symlink_to_conf;
};

void PrintTo(const SaveDirCase &c, std::ostream *os) {
    *os << c.what;
}

class SaveDirIsConfDir : public ::testing::TestWithParam<SaveDirCase> {
  protected:
    const std::string original = "\nconfig iface 'lan'\n\toption proto 'static'\n\n";

    void SetUp() override {
        box.write("net", original);
        ctx = box.context();
        const SaveDirCase &c = GetParam();
        const std::string dir = box.root() + "/" + c.savedir;
        if (c.symlink_to_conf) {
            ASSERT_EQ(symlink(box.confdir().c_str(), dir.c_str()), 0);
        }
        ASSERT_EQ(uci_set_savedir(ctx, dir.c_str()), UCI_OK);
    }

    // Loads net and sets net.lan.proto=dhcp without saving.
    int change(uci_package **p) {
        if (uci_load(ctx, "net", p) != UCI_OK)
            return 100;
        uci_ptr ptr{};
        char text[] = "net.lan.proto=dhcp";
        if (uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK)
            return 101;
        return uci_set(ctx, &ptr) == UCI_OK ? 0 : 102;
    }

    Sandbox box;
    uci_context *ctx = nullptr;
};

TEST_P(SaveDirIsConfDir, CommitWritesTheFileWithoutWaitingOnItself) {
    int rc = run_child([&] {
        uci_package *p = nullptr;
        if (int step = change(&p))
            return step;
        return uci_commit(ctx, &p, false);
    });
    ASSERT_EQ(rc, UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
}

TEST_P(SaveDirIsConfDir, SaveRefusesAndLeavesTheFile) {
    uci_package *p = nullptr;
    ASSERT_EQ(change(&p), 0);
    EXPECT_EQ(uci_save(ctx, p), UCI_ERR_IO);
    EXPECT_EQ(ctx->err, UCI_ERR_IO);
    EXPECT_EQ(read_file(box.conf_path("net")), original);
    // The refused change is still pending, and a commit writes it.
    int rc = run_child([&] { return uci_commit(ctx, &p, false); });
    EXPECT_EQ(rc, UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
}

TEST_P(SaveDirIsConfDir, RevertRefusesAndLeavesTheFile) {
    int rc = run_child([&] {
        uci_package *p = nullptr;
        if (uci_load(ctx, "net", &p) != UCI_OK)
            return 100;
        uci_ptr ptr{};
        char text[] = "net.lan";
        if (uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK)
            return 101;
        return uci_revert(ctx, &ptr);
    });
    EXPECT_EQ(rc, UCI_ERR_IO);
    EXPECT_EQ(read_file(box.conf_path("net")), original);
}

// A loaded package is what its file says; the file is not also replayed as
// a delta file, and a second context's commit merges nothing from it.
TEST_P(SaveDirIsConfDir, LoadAndCommitOfAnotherContextKeepTheFile) {
    int rc = run_child([&] {
        uci_package *p = nullptr;
        if (uci_load(ctx, "net", &p) != UCI_OK)
            return 100;
        return uci_commit(ctx, &p, false);
    });
    EXPECT_EQ(rc, UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), original);
}

// A package read from the secondary directory: its save directory set to
// the main configuration directory would put delta lines where a config
// file of that name belongs.
TEST(SaveDirIsConfDir, OfAPackageFromTheSecondaryDirectory) {
    Sandbox box;
    const std::string conf2 = box.root() + "/conf2";
    ASSERT_EQ(mkdir(conf2.c_str(), 0755), 0);
    FILE *f = fopen((conf2 + "/net").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("config iface lan\n", f);
    fclose(f);
    uci_context *ctx = box.context();
    ASSERT_EQ(uci_set_conf2dir(ctx, conf2.c_str()), UCI_OK);
    ASSERT_EQ(uci_set_savedir(ctx, box.confdir().c_str()), UCI_OK);
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    uci_ptr ptr{};
    char text[] = "net.lan.proto=dhcp";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    EXPECT_EQ(uci_save(ctx, p), UCI_ERR_IO);
    struct stat st;
    EXPECT_NE(stat(box.conf_path("net").c_str(), &st), 0);
    EXPECT_EQ(run_child([&] { return uci_commit(ctx, &p, false); }), UCI_OK);
    EXPECT_EQ(read_file(conf2 + "/net"), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
    EXPECT_NE(stat(box.conf_path("net").c_str(), &st), 0);
}

const SaveDirCase savedir_cases[] = {
    {"same path", "conf", false},
    {"same directory spelled differently", "conf/.", false},
    {"symlink to the config directory", "conf-link", true},
};

INSTANTIATE_TEST_SUITE_P(Engine, SaveDirIsConfDir, ::testing::ValuesIn(savedir_cases));

} // namespace
