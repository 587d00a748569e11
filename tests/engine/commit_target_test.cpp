// What a commit writes to: the file its path named when it started, locked
// and still in place when it is replaced.  A link swapped by someone else
// while the commit waits or works, or between a load and a commit, never
// turns the write towards another file, and a rewrite of the file that
// keeps its inode, size and modification time still counts as a change.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

constexpr char kNet[] = "config iface 'lan'\n\toption proto 'static'\n\toption mtu '1400'\n";

// Another file, which a swapped link points the path at.
constexpr char kVictim[] = "config iface 'lan'\n\toption proto 'secret'\n";

enum class swap_what {
    link_in_path, // the config path's link now points at the victim
    locked_entry, // the locked file's own entry becomes a link to it
};

struct SwapCase {
    const char *what;
    swap_what swap;
    int commit_rc;
};

void PrintTo(const SwapCase &c, std::ostream *os) {
    *os << c.what;
}

class LinkSwap : public ::testing::TestWithParam<SwapCase> {
  protected:
    // CONFDIR/net is a link to real/net; victim is another config file.
    void SetUp() override {
        ASSERT_EQ(mkdir(real_dir.c_str(), 0755), 0);
        write(real, kNet);
        write(victim, kVictim);
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        ASSERT_EQ(symlink(real.c_str(), box.conf_path("net").c_str()), 0);
        ASSERT_EQ(stat(victim.c_str(), &victim_before), 0);
    }

    static void write(const std::string &path, const std::string &text) {
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }

    // Swaps in a link to the victim.  The entry it replaces is kept (an
    // exchange) to tell whether it was still LOCKED, the file the commit
    // holds, or already the commit's new file: *IN_PLACE.
    void swap(const struct stat &locked, bool *in_place) {
        std::string target =
            GetParam().swap == swap_what::link_in_path ? box.conf_path("net") : real;
        std::string temp = target + ".swap";
        ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
        ASSERT_EQ(renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE), 0);
        struct stat old;
        ASSERT_EQ(lstat(real.c_str(), &old), 0);
        if (GetParam().swap == swap_what::locked_entry) {
            ASSERT_EQ(lstat(temp.c_str(), &old), 0);
        }
        *in_place = old.st_ino == locked.st_ino;
        ASSERT_EQ(unlink(temp.c_str()), 0);
    }

    void expect_victim_untouched() {
        struct stat now;
        ASSERT_EQ(stat(victim.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, victim_before.st_ino) << "the victim was replaced";
        EXPECT_TRUE(read_file(victim) == kVictim) << "the victim was changed";
        EXPECT_EQ(now.st_mode & 07777, 0600u);
    }

    Sandbox box;
    std::string real_dir = box.root() + "/real";
    std::string real = real_dir + "/net";
    std::string victim = box.root() + "/victim";
    struct stat victim_before {};
};

// The swap made while the commit holds the lock, timed as an attacker
// would: the commit waits for a lock held here; once released, the lock
// is watched until the commit has it, and the link is swapped at once.
// The config file is large, so that the commit is still reading it.
TEST_P(LinkSwap, WhileTheCommitHoldsTheLock) {
    std::string big = kNet;
    for (int i = 0; i < 20000; i++)
        big += "config rule\n\toption name 'r" + std::to_string(i) + "'\n";
    write(real, big);
    int held = open(real.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t child = test_support::start_child([&] {
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        if (load_and_set_lan_proto(ctx, &p) != UCI_OK)
            return 100;
        return uci_commit(ctx, &p, false);
    });
    usleep(100 * 1000); // the commit is waiting for the lock
    ASSERT_EQ(flock(held, LOCK_UN), 0);
    bool taken = false;
    for (int i = 0; i < 2000000 && !taken; i++) {
        taken = flock(held, LOCK_SH | LOCK_NB) != 0;
        if (!taken)
            flock(held, LOCK_UN);
    }
    ASSERT_TRUE(taken) << "the commit never took the lock";
    // On a busy machine the commit may have its new file in place before
    // the swap (it holds the lock until it is done): then it has succeeded.
    struct stat locked;
    ASSERT_EQ(fstat(held, &locked), 0);
    bool in_place = false;
    swap(locked, &in_place);
    close(held);
    int rc = test_support::wait_child(child);
    if (!in_place) {
        EXPECT_EQ(rc, UCI_OK);
    } else if (GetParam().swap == swap_what::locked_entry && rc == UCI_OK) {
        // The swap fell between the commit's last check and its rename:
        // the rename replaced the link, never its target.
        struct stat entry;
        ASSERT_EQ(lstat(real.c_str(), &entry), 0);
        EXPECT_TRUE(S_ISREG(entry.st_mode)) << "the commit wrote through the link";
    } else {
        EXPECT_EQ(rc, GetParam().commit_rc);
    }
    expect_victim_untouched();
}

// The swap made between the load and the commit: the path names the
// victim when the commit starts.  The link must not make the commit
// create a file where it points.
TEST(LinkSwapBeforeCommit, CreatesNothingThroughALink) {
    Sandbox box;
    const std::string real = box.root() + "/real", planted = box.root() + "/planted";
    FILE *f = fopen(real.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kNet, f);
    fclose(f);
    ASSERT_EQ(symlink(real.c_str(), box.conf_path("net").c_str()), 0);
    int rc = run_child([&] {
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        if (load_and_set_lan_proto(ctx, &p) != UCI_OK)
            return 100;
        std::string link = box.conf_path("net");
        if (unlink(link.c_str()) != 0 || symlink(planted.c_str(), link.c_str()) != 0)
            return 101;
        int result = uci_commit(ctx, &p, false);
        if (error_string(ctx).find("link to a missing file") == std::string::npos)
            return 102;
        return result;
    });
    EXPECT_EQ(rc, UCI_ERR_IO);
    EXPECT_EQ(access(planted.c_str(), F_OK), -1) << "the commit created a file through the link";
    EXPECT_EQ(read_file(real), kNet);
}

// The swapped link only changes what the path names: the commit still
// writes the file it locked, beside it, and keeps the link a link.  The
// locked file's own entry swapped is a refusal: nothing is written.
const SwapCase swaps[] = {
    {"link in the path", swap_what::link_in_path, UCI_OK},
    {"locked entry", swap_what::locked_entry, UCI_ERR_IO},
};

INSTANTIATE_TEST_SUITE_P(Engine, LinkSwap, ::testing::ValuesIn(swaps));

// Another writer rewrites the file in place, same size, and puts its
// modification time back (a restore that keeps mtime, or a coarse clock):
// the commit must see the change and keep it.
TEST(InPlaceRewrite, SameSizeAndMtimeIsNoticed) {
    Sandbox box;
    box.write("net", kNet);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(load_and_set_lan_proto(ctx, &p), UCI_OK);
    const std::string path = box.conf_path("net");
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string text = kNet;
    text.replace(text.find("1400"), 4, "1500");
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), (ssize_t)text.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(path),
              "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\toption mtu '1500'\n\n");
}

} // namespace
