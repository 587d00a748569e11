// What a save and a commit may touch and what they keep: links in the save
// directory are never followed, save directories and delta files that
// someone else could have planted are refused, a commit keeps its file's
// owner and group, and a saved change that no longer applies stops the
// commit instead of being dropped.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

constexpr char kNet[] = "config iface 'lan'\n\toption proto 'static'\n";
constexpr char kWritten[] = "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n";

class CommitSafety : public ::testing::Test {
  protected:
    void SetUp() override { box.write("net", kNet); }

    // net.lan.proto as a new context sees it.
    std::string proto() {
        uci_context *ctx = open_context(box.confdir(), box.savedir());
        uci_ptr ptr{};
        char text[] = "net.lan.proto";
        std::string v = uci_lookup_ptr(ctx, &ptr, text, false) == UCI_OK && ptr.o &&
                                ptr.o->type == UCI_TYPE_STRING
                            ? ptr.o->v.string
                            : "";
        uci_free_context(ctx);
        return v;
    }

    Sandbox box;
};

// A link planted in the save directory under the package's name: its
// target is never read, appended to, truncated or created.
TEST_F(CommitSafety, LinkInTheSaveDirectoryIsNotFollowed) {
    const std::string target = box.root() + "/target", link = box.savedir() + "/net";
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        box.write("net", kNet);
        unlink(link.c_str());
        unlink(target.c_str());
        if (!dangling) {
            FILE *f = fopen(target.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs("net.lan.proto='planted'\n", f);
            fclose(f);
        }
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_EQ(proto(), "static");
        int rc = run_child([&] {
            uci_context *ctx = box.context();
            uci_package *p = nullptr;
            if (load_and_set_lan_proto(ctx, &p) != UCI_OK)
                return 100;
            if (uci_save(ctx, p) != UCI_ERR_IO)
                return 101;
            return uci_commit(ctx, &p, false);
        });
        EXPECT_EQ(rc, UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("net")), kWritten);
        EXPECT_EQ(read_file(target), dangling ? "" : "net.lan.proto='planted'\n");
        EXPECT_EQ(access(target.c_str(), F_OK) == 0, !dangling);
    }
}

// A save directory or delta file that another user owns or that group or
// others may write: its lines are not applied, saving and committing fail
// with UCI_ERR_IO and change nothing, and the message says why.
TEST_F(CommitSafety, UntrustedSaveDirectoryIsRefused) {
    struct passwd *nobody = getpwnam("nobody");
    const struct {
        const char *what;
        bool directory; // else the delta file
        bool other_owner;
        mode_t mode;
        const char *reason; // in the message
    } cases[] = {
        {"save directory writable by others", true, false, 0777, "writable by others"},
        {"save directory writable by its group", true, false, 0775, "writable by others"},
        {"save directory of another user", true, true, 0755, "owned by uid "},
        {"delta file writable by others", false, false, 0666, "writable by others"},
        {"delta file writable by its group", false, false, 0664, "writable by others"},
        {"delta file of another user", false, true, 0644, "owned by uid "},
    };
    const std::string delta = box.savedir() + "/net";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_owner && (geteuid() != 0 || !nobody))
            continue; // only root can hand a file to someone else
        box.write("net", kNet);
        FILE *f = fopen(delta.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("net.lan.proto='planted'\n", f);
        fclose(f);
        const std::string &path = c.directory ? box.savedir() : delta;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        EXPECT_EQ(proto(), "static");
        int rc = run_child([&] {
            uci_context *ctx = open_context(box.confdir(), box.savedir());
            uci_package *p = nullptr;
            int result = load_and_set_lan_proto(ctx, &p) != UCI_OK ? 100
                         : uci_save(ctx, p) != UCI_ERR_IO          ? 101
                                                                   : uci_commit(ctx, &p, false);
            if (error_string(ctx).find(c.reason) == std::string::npos) {
                fprintf(stderr, "message: %s\n", error_string(ctx).c_str());
                result = 102;
            }
            uci_free_context(ctx);
            return result;
        });
        EXPECT_EQ(rc, UCI_ERR_IO);
        EXPECT_EQ(read_file(box.conf_path("net")), kNet);
        EXPECT_EQ(read_file(delta), "net.lan.proto='planted'\n");
        chmod(path.c_str(), c.directory ? 0755 : 0644);
        if (c.other_owner) {
            ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
        }
    }
}

// A save directory that is a link is refused like an untrusted one, and a
// new one is never writable by others, even below such a config directory.
TEST_F(CommitSafety, SaveDirectoryLinkRefusedAndNewOneClosed) {
    const std::string real = box.root() + "/real-save";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(rmdir(box.savedir().c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), box.savedir().c_str()), 0);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(load_and_set_lan_proto(ctx, &p), UCI_OK);
    EXPECT_EQ(uci_save(ctx, p), UCI_ERR_IO);
    EXPECT_EQ(access((real + "/net").c_str(), F_OK), -1);

    ASSERT_EQ(unlink(box.savedir().c_str()), 0);
    ASSERT_EQ(chmod(box.confdir().c_str(), 0777), 0);
    EXPECT_EQ(uci_save(ctx, p), UCI_OK);
    struct stat st;
    ASSERT_EQ(stat(box.savedir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);
    chmod(box.confdir().c_str(), 0755);
}

// The committed file keeps the owner, group and mode of the file it
// replaces (root only: nobody else may give a file away).
TEST_F(CommitSafety, CommitKeepsOwnerGroupAndMode) {
    struct passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a user 'nobody'";
    const std::string file = box.conf_path("net");
    ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(load_and_set_lan_proto(ctx, &p), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(read_file(file), kWritten);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A saved change to a section that only an extra delta directory adds
// cannot be committed: the commit fails and leaves both files alone.
TEST_F(CommitSafety, SavedChangeThatDoesNotApplyStopsTheCommit) {
    const std::string overlay = box.root() + "/overlay";
    ASSERT_EQ(mkdir(overlay.c_str(), 0755), 0);
    FILE *f = fopen((overlay + "/net").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("net.wan='iface'\n", f);
    fclose(f);
    uci_context *ctx = box.context();
    ASSERT_EQ(uci_add_delta_path(ctx, overlay.c_str()), UCI_OK);
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    uci_ptr ptr{};
    char text[] = "net.wan.proto=dhcp";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    const std::string saved = read_file(box.savedir() + "/net");
    EXPECT_EQ(saved, "net.wan.proto='dhcp'\n");
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_NOTFOUND);
    EXPECT_EQ(read_file(box.conf_path("net")), kNet);
    EXPECT_EQ(read_file(box.savedir() + "/net"), saved);
}

// Saved removals of what is gone apply nothing: a commit, whether it finds
// the files as loaded or another writer replaced the config file since,
// writes nothing, returns 0 and keeps the lines.
TEST_F(CommitSafety, SavedRemovalsOfWhatIsGoneWriteNothing) {
    const char saved[] = "-net.gone\n-net.lan.nope\n";
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "config file replaced since the load" : "files as loaded");
        box.write("net", kNet);
        FILE *f = fopen((box.savedir() + "/net").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(saved, f);
        fclose(f);
        uci_context *ctx = uci_alloc_context();
        uci_set_confdir(ctx, box.confdir().c_str());
        uci_set_savedir(ctx, box.savedir().c_str());
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
        if (replaced) {
            box.write("net.new", kNet);
            ASSERT_EQ(rename(box.conf_path("net.new").c_str(), box.conf_path("net").c_str()), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(box.conf_path("net").c_str(), &before), 0);
        EXPECT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        struct stat after {};
        ASSERT_EQ(stat(box.conf_path("net").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(read_file(box.conf_path("net")), kNet);
        EXPECT_EQ(read_file(box.savedir() + "/net"), saved);
        uci_free_context(ctx);
    }
}

} // namespace
