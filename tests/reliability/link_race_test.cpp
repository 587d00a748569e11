/*
 * The link race of two users.  Root commits a package whose config path
 * is a link in a directory that an ordinary user owns; that user, in a
 * process of its own, watches the lock of the file the link names and,
 * the moment root's commit holds it, swaps the link to a file of root's
 * (or replaces the locked file's own entry by such a link).  Root's file
 * must never be replaced or changed, whatever the commit returns; with
 * only the link swapped the commit writes the file it locked.  Skipped
 * unless run as root with a user "nobody".
 *
 *   ROVA_RELIAB_LINK_ROUNDS  rounds of each swap (default 3)
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "child_process.h"
#include "files.h"
#include "process_support.h"
#include "scratch_dir.h"
#include "support.h"

using namespace reliab;
using namespace test_support;

namespace {

constexpr char kVictim[] = "root:secret\n";

enum class Swap { link_in_path, locked_entry };

class LinkRace : public ::testing::Test {
  protected:
    ScratchDir dir{"reliab-link"};
    std::string user_dir = dir / "user";   // the config directory, the user's
    std::string real = user_dir + "/real"; // the user's config file
    std::string link = user_dir + "/net";  // the config path: a link to real
    std::string victim = dir / "victim";   // root's, mode 0600
    struct passwd *nobody = getpwnam("nobody");

    void reset(const std::string &config) {
        remove_tree(user_dir);
        ASSERT_EQ(chmod((dir / ".").c_str(), 0711), 0); // the user reaches its directory
        ASSERT_EQ(mkdir(user_dir.c_str(), 0755), 0);
        write_file_or_abort(real, config);
        ASSERT_EQ(symlink("real", link.c_str()), 0);
        ASSERT_EQ(chown(real.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown(user_dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        write_file_or_abort(victim, kVictim);
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }

    // The user's side: waits until root's commit holds the lock of the
    // user's file, then swaps.  0 once swapped while the locked file was
    // still in place, 1 when root had already renamed its new file in (a
    // refusal is then too late).  Killed when root's commit ends first.
    int attack(Swap swap) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            return 90;
        int fd = open(real.c_str(), O_RDONLY);
        struct stat locked;
        if (fd < 0 || fstat(fd, &locked) != 0)
            return 91;
        while (flock(fd, LOCK_SH | LOCK_NB) == 0)
            flock(fd, LOCK_UN);
        // Root holds it now.  The exchange keeps the entry it replaces, to
        // tell whether that still was the locked file.
        std::string target = swap == Swap::link_in_path ? link : real;
        std::string temp = target + ".swap";
        if (symlink(victim.c_str(), temp.c_str()) != 0 ||
            renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
            return 92;
        struct stat old;
        const std::string &replaced = swap == Swap::link_in_path ? real : temp;
        bool in_place = lstat(replaced.c_str(), &old) == 0 && old.st_ino == locked.st_ino;
        unlink(temp.c_str());
        return in_place ? 0 : 1;
    }
};

TEST_F(LinkRace, RootsFileIsNeverReplaced) {
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a user 'nobody'";
    // Large, so that root's commit is still at work when the user swaps.
    std::string config = "config iface 'lan'\n\toption proto 'static'\n";
    for (int i = 0; i < 20000; i++)
        config += "config rule\n\toption name 'r" + std::to_string(i) + "'\n";
    long rounds = setting("ROVA_RELIAB_LINK_ROUNDS", 3);
    for (Swap swap : {Swap::link_in_path, Swap::locked_entry}) {
        SCOPED_TRACE(swap == Swap::link_in_path ? "link in the path" : "locked entry");
        // A round counts when the user swapped while the commit held the
        // lock with its file in place; on a busy machine the commit may end
        // before the user gets to run.
        long counted = 0, refused = 0;
        for (long attempt = 0; counted < rounds && attempt < rounds * 20; attempt++) {
            reset(config);
            struct stat before;
            ASSERT_EQ(stat(victim.c_str(), &before), 0);
            pid_t user = start_child([&] { return attack(swap); });
            usleep(20 * 1000);
            int rc = run_child([&] {
                uci_context *ctx = open_context(user_dir, dir / "save");
                uci_package *p = nullptr;
                uci_ptr ptr{};
                char text[] = "net.lan.proto=dhcp";
                int result = uci_load(ctx, "net", &p) != UCI_OK ||
                                     uci_lookup_ptr(ctx, &ptr, text, false) != UCI_OK ||
                                     uci_set(ctx, &ptr) != UCI_OK
                                 ? 100
                                 : uci_commit(ctx, &p, false);
                uci_free_context(ctx);
                return result;
            });
            usleep(20 * 1000);
            kill(user, SIGKILL);
            int attacked = wait_child(user);
            ASSERT_TRUE(attacked == 0 || attacked == 1 || attacked == 128 + SIGKILL)
                << "the user's side failed: " << attacked;
            struct stat after;
            ASSERT_EQ(lstat(victim.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "root's file was replaced";
            EXPECT_EQ(after.st_uid, 0u);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
            EXPECT_TRUE(read_file(victim) == kVictim) << "root's file was changed";
            if (attacked != 0)
                continue;
            counted++;
            if (swap == Swap::link_in_path) {
                EXPECT_EQ(rc, UCI_OK);
                EXPECT_NE(read_file(real).find("option proto 'dhcp'"), std::string::npos);
                continue;
            }
            // Refused, with the link left as the user put it; or, when the
            // swap fell between the commit's last check and its rename,
            // the rename replaced the user's link, never its target.
            struct stat entry;
            ASSERT_EQ(lstat(real.c_str(), &entry), 0);
            if (rc == UCI_ERR_IO) {
                refused++;
                EXPECT_TRUE(S_ISLNK(entry.st_mode));
            } else {
                EXPECT_EQ(rc, UCI_OK);
                EXPECT_TRUE(S_ISREG(entry.st_mode)) << "the commit wrote through the link";
            }
        }
        EXPECT_GT(counted, 0) << "the user never swapped while the commit held the lock";
        if (swap == Swap::locked_entry) {
            EXPECT_GT(refused, 0) << "no commit refused a swapped entry";
        }
    }
}

} // namespace
