// Config and delta paths that are not regular files: directories, FIFOs
// (which must never block a call) and dangling symlinks.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

enum class kind { directory, fifo, dangling_symlink };

void make(kind k, const std::string &path) {
    switch (k) {
    case kind::directory:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
    case kind::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case kind::dangling_symlink:
        ASSERT_EQ(symlink((path + ".nowhere").c_str(), path.c_str()), 0);
        break;
    }
}

struct KindCase {
    const char *what;
    kind k;
    // A commit of a package whose config file was replaced by one of these.
    int commit_rc;
    // uci_save and uci_revert with such a delta file.
    int save_rc, revert_rc;
};

void PrintTo(const KindCase &c, std::ostream *os) {
    *os << c.what;
}

// A commit never creates a file through a link: whoever could swap the
// link would choose where a file of the committer's appears.  In the save
// directory links are never followed, so saving and reverting fail.
const KindCase kinds[] = {
    {"directory", kind::directory, UCI_ERR_IO, UCI_ERR_IO, UCI_ERR_IO},
    {"FIFO", kind::fifo, UCI_ERR_IO, UCI_ERR_IO, UCI_ERR_IO},
    {"dangling symlink", kind::dangling_symlink, UCI_ERR_IO, UCI_ERR_IO, UCI_ERR_IO},
};

class ConfigFileKind : public ::testing::TestWithParam<KindCase> {};

// Loading by name or through a lookup finds nothing, and leaves nothing
// loaded.
TEST_P(ConfigFileKind, IsNotFound) {
    Sandbox box;
    make(GetParam().k, box.conf_path("net"));
    int rc = run_child([&] {
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        int load = uci_load(ctx, "net", &p);
        uci_ptr ptr{};
        char text[] = "net.lan.proto";
        int lookup = uci_lookup_ptr(ctx, &ptr, text, false);
        if (load != UCI_ERR_NOTFOUND || p || lookup != UCI_ERR_NOTFOUND || ptr.p)
            return 1;
        return uci_list_empty(&ctx->root) ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

// The file was a regular one at load time and was replaced before the
// commit: the commit never reads a FIFO or a directory.
TEST_P(ConfigFileKind, ReplacedBeforeCommitFails) {
    Sandbox box;
    box.write("net", "config iface lan\n");
    int rc = run_child([&] {
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        if (uci_load(ctx, "net", &p) != UCI_OK)
            return 100;
        uci_ptr ptr{};
        char text[] = "net.lan.proto=dhcp";
        if (uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK || uci_set(ctx, &ptr) != UCI_OK)
            return 101;
        unlink(box.conf_path("net").c_str());
        make(GetParam().k, box.conf_path("net"));
        return uci_commit(ctx, &p, false);
    });
    EXPECT_EQ(rc, GetParam().commit_rc);
}

INSTANTIATE_TEST_SUITE_P(Engine, ConfigFileKind, ::testing::ValuesIn(kinds));

class DeltaFileKind : public ::testing::TestWithParam<KindCase> {
  protected:
    void SetUp() override {
        box.write("net", "config iface lan\n\toption proto static\n");
        make(GetParam().k, box.savedir() + "/net");
    }

    // Loads net and sets net.lan.proto=dhcp; 0 on success.
    int change(uci_context *ctx, uci_package **p) {
        if (uci_load(ctx, "net", p) != UCI_OK)
            return 100;
        uci_ptr ptr{};
        char text[] = "net.lan.proto=dhcp";
        if (uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK || uci_set(ctx, &ptr) != UCI_OK)
            return 101;
        return 0;
    }

    Sandbox box;
};

// Loads ignore it; saving and reverting cannot write a FIFO or a directory;
// a commit writes the config file and leaves the odd file alone.
TEST_P(DeltaFileKind, LoadSkipsItAndCommitWrites) {
    const KindCase &c = GetParam();
    int rc = run_child([&] {
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        if (int step = change(ctx, &p))
            return step;
        if (uci_save(ctx, p) != c.save_rc)
            return 1;
        // Undo the change if it was saved, then make it again.
        uci_ptr ptr{};
        char text[] = "net.lan";
        if (uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK ||
            uci_revert(ctx, &ptr) != c.revert_rc)
            return 2;
        if (c.revert_rc == UCI_OK && (uci_unload(ctx, ptr.p) != UCI_OK || change(ctx, &p) != 0))
            return 3;
        return uci_commit(ctx, &p, false);
    });
    ASSERT_EQ(rc, UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
    struct stat st;
    EXPECT_EQ(lstat((box.savedir() + "/net").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Engine, DeltaFileKind, ::testing::ValuesIn(kinds));

// A symlink to a regular file is followed, and a commit keeps the link.
TEST(ConfigFileKind, SymlinkToRegularFileIsFollowed) {
    Sandbox box;
    box.write("real", "config iface lan\n");
    ASSERT_EQ(symlink("real", box.conf_path("net").c_str()), 0);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    uci_ptr ptr{};
    char text[] = "net.lan.proto=dhcp";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    struct stat st;
    ASSERT_EQ(lstat(box.conf_path("net").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(box.conf_path("real")), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
}

} // namespace
