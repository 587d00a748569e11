/*
 * Hostile input: package names that try to leave the configuration
 * directory or carry control bytes, bad and huge names and values, big
 * files and long lines, config and delta paths that are no regular file,
 * a directory without write permission and a full disk.  Each gets a
 * clear result (the code is pinned in the tables), and what must not
 * change on disk is compared before and after.  Every case runs in a
 * child with a time limit, so that one that blocks (on a FIFO, say) fails
 * instead of hanging.
 *
 *   ROVA_RELIAB_BIG_FILE_MB   size of the big config file (default 2)
 *   ROVA_RELIAB_LONG_LINE_MB  length of the long line (default 1)
 */
#include <gtest/gtest.h>

#include <rova.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

// One section in the layout a commit writes back, blank lines at both ends included.
// DeltaPathThatIsNoRegularFile expects the same text with only the value changed, and the disk and
// size limit tests compare the file with it byte for byte.
constexpr char kNet[] = "\nconfig iface 'lan'\n\toption proto 'static'\n\n";
// Time limit for an ordinary child. The big file test multiplies it by five (600 seconds), while
// the tests that could block on a FIFO use 20 seconds, so that a hang shows quickly.
constexpr unsigned kCaseSeconds = 120;

// googletest builds a new fixture for each test, so each one starts with its own scratch tree
// holding a single valid package "net". The two helpers give a name or path to both interfaces,
// librova and the engine, and report what happened without asserting, which lets them run inside a
// child.
class Hostile : public ::testing::Test {
  protected:
    ScratchDir dir{"reliab-hostile"};
    // Members are initialised in declaration order, so dir has to stay above the two paths taken
    // from it.
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();

    void SetUp() override { write_file_or_abort(confdir + "/net", kNet); }

    // librova's reads, writes and commit on PACKAGE, each failing as a
    // failed lookup does; empty, or what went otherwise.
    std::string rova_entry_points_refuse(const std::string &package) {
        // A context of its own, so that the check of ctx->root at the end sees only what these
        // calls loaded.
        uci_context *ctx = open_rova_context(confdir, savedir);
        const char *pkg = package.c_str();
        std::string wrong;
        if (char *v = rova_get_option(ctx, pkg, "lan", "proto")) {
            wrong += std::string("get gave ") + v + "; ";
            free(v);
        }
        // Starts at a value that is not 0, so a refusal that returns NULL but leaves the count
        // untouched is noticed: the count must have been set to 0.
        int count = 7;
        char **list = rova_get_list(ctx, pkg, "lan", "proto", &count);
        if (list || count != 0)
            wrong += "get_list gave a list; ";
        // On the expected path list is NULL, for which free does nothing.
        free(list);
        // The changes and the commit are expected to return 1 for every refused name, although
        // load tells UCI_ERR_NOTFOUND from UCI_ERR_INVAL for the same names.
        if (int rc = rova_add_option(ctx, pkg, "lan", "proto", "x"); rc != 1)
            wrong += "add_option gave " + std::to_string(rc) + "; ";
        if (int rc = rova_add_list_option(ctx, pkg, "lan", "dns", "x"); rc != 1)
            wrong += "add_list_option gave " + std::to_string(rc) + "; ";
        if (int rc = rova_delete(ctx, pkg, "lan", "proto"); rc != 1)
            wrong += "delete gave " + std::to_string(rc) + "; ";
        if (int rc = rova_commit(ctx, pkg); rc != 1)
            wrong += "commit gave " + std::to_string(rc) + "; ";
        // A refused name must not leave even an empty package behind in the context, where a later
        // lookup could find it.
        if (!uci_list_empty(&ctx->root))
            wrong += "a package was loaded; ";
        uci_cleanup(ctx);
        return wrong;
    }

    // Asks the engine itself, through a plain context instead of librova's. The package pointer is
    // dropped, since only the result code matters and the context is freed before returning.
    int load(const std::string &package) {
        uci_context *ctx = open_context(confdir, savedir);
        uci_package *p = nullptr;
        int rc = uci_load(ctx, package.c_str(), &p);
        uci_free_context(ctx);
        return rc;
    }
};

// Makes a hostile name fit for a trace or log line: "net\n" becomes net\x0a, and a name of 1 MiB
// becomes its first 40 characters followed by "...(1048576 bytes)".
std::string printable(const std::string &s) {
    std::string out;
    // The unsigned type matters: as a signed char the byte 0xc3 would be negative, so it would
    // count as below 32 and print as ffffffc3, which does not fit in hex.
    for (unsigned char c : s.substr(0, 40)) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c < 32 || c > 126 ? std::string(hex) : std::string(1, char(c));
    }
    return s.size() > 40 ? out + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

// Names that are no plain package name never reach a file, inside the
// configuration directory or out of it.
TEST_F(Hostile, PackageNamesThatAreNoPlainNames) {
    // The targets of the path-like names really exist and hold valid config text. Without them a
    // load could fail merely because there is no file, and the test would prove nothing about the
    // name.
    mkdir((confdir + "/sub").c_str(), 0755);
    mkdir((dir / "outside").c_str(), 0755);
    write_file_or_abort(confdir + "/sub/x", kNet);
    write_file_or_abort(dir / "outside/y", kNet);
    write_file_or_abort(confdir + "/.hidden", kNet);
    // Two kinds of refusal are pinned. Names with a slash or a leading dot are simply not found;
    // an empty name, or one with a control byte, a space or a byte above 126, is invalid. The 1
    // MiB name consists of ordinary letters, so it counts as missing and not as malformed.
    const struct {
        std::string name;
        int load;
    } cases[] = {
        {"sub/x", UCI_ERR_NOTFOUND},
        {"../outside/y", UCI_ERR_NOTFOUND},
        {"sub/../../outside/y", UCI_ERR_NOTFOUND},
        {dir / "outside/y", UCI_ERR_NOTFOUND},
        {"net/", UCI_ERR_NOTFOUND},
        {"..", UCI_ERR_NOTFOUND},
        {".", UCI_ERR_NOTFOUND},
        {".hidden", UCI_ERR_NOTFOUND},
        {"./net", UCI_ERR_NOTFOUND},
        {"", UCI_ERR_INVAL},
        {"net\n", UCI_ERR_INVAL},
        {"n\x01t", UCI_ERR_INVAL},
        {"ne\tt", UCI_ERR_INVAL},
        {"net ", UCI_ERR_INVAL},
        {"net\x7f", UCI_ERR_INVAL},
        {"net\xc3\xa9", UCI_ERR_INVAL},
        {std::string(1 << 20, 'n'), UCI_ERR_NOTFOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(printable(c.name));
        // Taken from the top of the scratch tree, not just the configuration directory, so that a
        // change to outside/y or to the save directory would show as well.
        TreeSnapshot before = snapshot_tree(dir.root());
        int loaded = -1;
        std::string refused;
        int rc = run_child(
            [&]() {
                loaded = load(c.name);
                refused = rova_entry_points_refuse(c.name);
                printf("package name '%s': load %d; librova: %s\n", printable(c.name).c_str(),
                       loaded,
                       refused.empty() ? "reads NULL, changes and commit 1" : refused.c_str());
                // The verdict travels back as the child's result: 0 only if load gave the pinned
                // code and every librova call refused the name.
                return loaded == c.load && refused.empty() ? 0 : 1;
            },
            kCaseSeconds);
        EXPECT_EQ(rc, 0) << "expected load " << c.load;
        EXPECT_EQ(describe_difference(before, snapshot_tree(dir.root())), "");
    }
}

// Names the file format cannot hold and values with control bytes are
// refused by librova and by the engine's change operations alike.
TEST_F(Hostile, BadNamesAndValuesChangeNothing) {
    // The long cases carry their one bad byte at the very end, so a check that stops early would
    // let them through.
    const std::string huge(1 << 20, 'a');
    // Each row has one bad field and two good ones, so a refusal can only be due to the field
    // named in the label. The literal with \x1b is split in two because a hex escape takes in all
    // hex digits that follow, and the "a" of "an" would become part of it.
    const struct {
        const char *label;
        std::string section, option, value;
    } cases[] = {
        {"option with a slash", "lan", "a/b", "v"},
        {"option with dots", "lan", "..", "v"},
        {"option with a dot", "lan", "a.b", "v"},
        {"option with a newline", "lan", "a\nb", "v"},
        {"option with a control byte", "lan", "a\x01", "v"},
        {"empty option", "lan", "", "v"},
        {"section with a slash", "la/n", "proto", "v"},
        {"section with a leading dot", ".lan", "proto", "v"},
        {"section with a control byte",
         "l\x1b"
         "an",
         "proto", "v"},
        {"value with a control byte", "lan", "proto", "a\x01z"},
        {"value with an escape sequence", "lan", "proto", "\x1b[2J"},
        {"1 MiB value ending in a control byte", "lan", "proto", huge + "\x02"},
        {"1 MiB option name with a dash", "lan", huge + "-x", "v"},
        {"1 MiB section name with a dash", huge + "-x", "proto", "v"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TreeSnapshot before = snapshot_tree(dir.root());
        int rc = run_child(
            [&]() {
                // The three attempts share one context, so anything a refused call had left
                // pending would be picked up by the commit below.
                uci_context *ctx = open_rova_context(confdir, savedir);
                int through_rova = rova_add_option(ctx, "net", c.section.c_str(), c.option.c_str(),
                                                   c.value.c_str());
                int through_list = rova_add_list_option(ctx, "net", c.section.c_str(),
                                                        c.option.c_str(), c.value.c_str());
                // The refused librova calls may or may not have left the package loaded. uci_set
                // needs a package pointer, so it is looked up first and loaded only if absent.
                uci_package *p = find_package(ctx, "net");
                if (!p && uci_load(ctx, "net", &p) != 0)
                    p = nullptr;
                // Filled in by hand instead of being parsed from a "package.section.option"
                // string, so the raw names reach uci_set as they are. A dot or slash in a name
                // would otherwise be split or refused by the parser.
                uci_ptr ptr = {};
                ptr.p = p;
                ptr.section = c.section.c_str();
                ptr.option = c.option.c_str();
                ptr.value = c.value.c_str();
                // Without a package the result is -1, which differs from UCI_ERR_INVAL and so
                // fails the case.
                int through_engine = p ? uci_set(ctx, &ptr) : -1;
                // The commit itself has to succeed. Together with the unchanged tree this shows
                // that the refusals left nothing half done.
                int committed = rova_commit(ctx, "net");
                uci_cleanup(ctx);
                printf(
                    "%s: rova_add_option %d, rova_add_list_option %d, uci_set %d, then commit %d\n",
                    c.label, through_rova, through_list, through_engine, committed);
                return through_rova == UCI_ERR_INVAL && through_list == UCI_ERR_INVAL &&
                               through_engine == UCI_ERR_INVAL && committed == 0
                           ? 0
                           : 1;
            },
            kCaseSeconds);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(describe_difference(before, snapshot_tree(dir.root())), "");
    }
}

// Names and values of 1 MiB that are valid are kept exactly.
TEST_F(Hostile, HugeValidNamesAndValuesRoundTrip) {
    std::string name(1 << 20, 's'), option(1 << 20, 'o'), value(1 << 20, 'v');
    // Characters that the quoting in the file has to deal with: a newline, both kinds of quote and
    // a backslash. A newline is allowed in a value, unlike the control bytes \x01, \x02 and \x1b
    // in the test above.
    value[1000] = '\n';
    value[2000] = '\'';
    value[3000] = '"';
    value[4000] = '\\';
    uci_context *ctx = open_rova_context(confdir, savedir);
    // A null option sets the section itself, with the value as its type. It has to come first,
    // since the option in the next call needs the section to exist.
    ASSERT_EQ(rova_add_option(ctx, "net", name.c_str(), nullptr, "iface"), 0);
    ASSERT_EQ(rova_add_option(ctx, "net", name.c_str(), option.c_str(), value.c_str()), 0);
    ASSERT_EQ(rova_add_list_option(ctx, "net", "lan", "dns", value.c_str()), 0);
    ASSERT_EQ(rova_commit(ctx, "net"), 0);
    uci_cleanup(ctx);
    // Opened anew so that the values are read back from the files and not from the memory of the
    // context that wrote them.
    ctx = open_rova_context(confdir, savedir);
    char *got = rova_get_option(ctx, "net", name.c_str(), option.c_str());
    ASSERT_NE(got, nullptr);
    // Compared inside EXPECT_TRUE, so that a failure reports the length and does not print two
    // strings of 1 MiB.
    EXPECT_TRUE(got == value) << "value of " << strlen(got) << " bytes came back changed";
    free(got);
    int count = 0;
    char **list = rova_get_list(ctx, "net", "lan", "dns", &count);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(list[0] == value);
    // The caller owns each string of the list as well as the array that holds them.
    free(list[0]);
    free(list);
    uci_cleanup(ctx);
}

// A config file of many sections, and one line that is very long, load
// whole; a long line that is not config text is a parse error.
TEST_F(Hostile, BigFileAndLongLine) {
    const long file_mb = setting("ROVA_RELIAB_BIG_FILE_MB", 2);
    const long line_mb = setting("ROVA_RELIAB_LONG_LINE_MB", 1);
    std::string big;
    long sections = 0;
    // Adds whole sections until the size is reached, 2097152 bytes by default, so the file may end
    // slightly above it. Section sN holds v = N, and the last one is s(sections - 1).
    while (big.size() < size_t(file_mb) << 20) {
        big += "\nconfig item 's" + std::to_string(sections) + "'\n\toption v '" +
               std::to_string(sections) + "'\n\toption pad '" + std::string(40, 'p') + "'\n";
        ++sections;
    }
    write_file_or_abort(confdir + "/big", big);
    const std::string long_value(size_t(line_mb) << 20, 'x');
    write_file_or_abort(confdir + "/long", "config item 'one'\n\toption v '" + long_value + "'\n");
    // Two files that must not parse: one endless word that is no keyword, and the same text as
    // "long" but without its closing quote, so that the value runs to the end of the file.
    write_file_or_abort(confdir + "/junk", std::string(size_t(line_mb) << 20, 'j'));
    write_file_or_abort(confdir + "/open", "config item 'one'\n\toption v '" + long_value);

    int rc = run_child(
        [&]() {
            uci_context *ctx = open_rova_context(confdir, savedir);
            // Reads the last section, because its value can be right only if the file was loaded
            // through to its end.
            std::string last = "s" + std::to_string(sections - 1);
            char *v = rova_get_option(ctx, "big", last.c_str(), "v");
            bool big_ok = v && std::to_string(sections - 1) == v;
            free(v);
            // Short-circuits: the change and the commit are tried only if the read was right.
            big_ok = big_ok && rova_add_option(ctx, "big", last.c_str(), "v", "changed") == 0 &&
                     rova_commit(ctx, "big") == 0;
            v = rova_get_option(ctx, "long", "one", "v");
            bool long_ok = v && strlen(v) == long_value.size();
            free(v);
            uci_cleanup(ctx);
            printf("big file: %ld MiB, %ld sections, loaded, changed and committed: %s; "
                   "a line of %ld MiB read whole: %s\n",
                   file_mb, sections, big_ok ? "yes" : "NO", line_mb, long_ok ? "yes" : "NO");
            return big_ok && long_ok ? 0 : 1;
        },
        kCaseSeconds * 5);
    EXPECT_EQ(rc, 0);
    std::string after;
    ASSERT_TRUE(read_file(confdir + "/big", &after));
    // The generated values of v are all numbers, so this line can only come from the commit.
    EXPECT_NE(after.find("\toption v 'changed'\n"), std::string::npos);

    for (const char *junk : {"junk", "open"}) {
        SCOPED_TRACE(junk);
        TreeSnapshot before = snapshot_tree(confdir);
        EXPECT_EQ(run_child(
                      [&]() {
                          int loaded = load(junk);
                          printf("%ld MiB of %s: load %d\n", line_mb,
                                 strcmp(junk, "junk") == 0 ? "one word" : "an unclosed quote",
                                 loaded);
                          // A parse error has to look like a failed lookup to librova's callers
                          // too, and must leave no partly read package in the context.
                          return loaded == UCI_ERR_PARSE && rova_entry_points_refuse(junk).empty()
                                     ? 0
                                     : 1;
                      },
                      kCaseSeconds),
                  0);
        EXPECT_EQ(describe_difference(before, snapshot_tree(confdir)), "");
    }
}

// A config path that is no regular file is not found, and nothing is
// created or opened for writing through it.
TEST_F(Hostile, ConfigPathThatIsNoRegularFile) {
    const std::string path = confdir + "/net";
    // The command only selects a branch below; nothing is run by a shell.
    const struct {
        const char *label;
        std::string command;
    } cases[] = {
        {"directory", "mkdir"},           {"FIFO", "fifo"},
        {"dangling symlink", "dangling"}, {"symlink loop", "loop"},
        {"character device", "device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the regular file from SetUp or the object of the previous case, since mkdir,
        // mkfifo and symlink all fail on a path that exists.
        remove_tree(path);
        // "loop" is a link that names itself, so resolving it can never end in a file. The last
        // branch links to /dev/null, which opens without trouble and therefore has to be refused
        // for its type.
        if (c.command == "mkdir")
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else if (c.command == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else if (c.command == "dangling")
            ASSERT_EQ(symlink((dir / "nowhere").c_str(), path.c_str()), 0);
        else if (c.command == "loop")
            ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
        else
            ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        // Covers the whole scratch tree because the dangling link points to dir/nowhere: a write
        // that followed the link would create that file outside the configuration directory.
        TreeSnapshot before = snapshot_tree(dir.root());
        int rc = run_child(
            [&]() {
                // Opening a FIFO for reading blocks until there is a writer, and here there is
                // none. That is what the short limit of this child catches.
                int loaded = load("net");
                std::string refused = rova_entry_points_refuse("net");
                printf("config path a %s: load %d; librova: %s\n", c.label, loaded,
                       refused.empty() ? "reads NULL, changes and commit 1" : refused.c_str());
                return loaded == UCI_ERR_NOTFOUND && refused.empty() ? 0 : 1;
            },
            20);
        // A child killed at its time limit is reported as 128 + 9 = 137, which tells a hang from a
        // wrong result (1).
        EXPECT_EQ(rc, 0) << "(" << 128 + SIGKILL << " means it hung)";
        EXPECT_EQ(describe_difference(before, snapshot_tree(dir.root())), "");
    }
}

// A delta path that is no regular file is passed over by loads and
// commits (they must not block on a FIFO); a save into it fails.
TEST_F(Hostile, DeltaPathThatIsNoRegularFile) {
    // The delta file of a package has the package's name, in the save directory.
    const std::string path = savedir + "/net";
    const struct {
        const char *label;
        std::string command;
        int save;
    } cases[] = {
        {"directory", "mkdir", UCI_ERR_IO},
        {"FIFO", "fifo", UCI_ERR_IO},
        {"full device", "full", UCI_ERR_IO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The commit of the previous case has changed proto to 'dhcp', so the original text is put
        // back before each case.
        write_file_or_abort(confdir + "/net", kNet);
        remove_tree(path);
        // /dev/full can be opened, but every write to it fails with ENOSPC, so this case fails at
        // the write and not at the open.
        if (c.command == "mkdir")
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else if (c.command == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
        TreeSnapshot before = snapshot_tree(dir.root());
        int rc = run_child(
            [&]() {
                uci_context *ctx = open_rova_context(confdir, savedir);
                char *v = rova_get_option(ctx, "net", "lan", "proto");
                bool read = v && strcmp(v, "static") == 0;
                free(v);
                int set = rova_add_option(ctx, "net", "lan", "proto", "dhcp");
                // The save has to fail without losing the change: the commit that follows must
                // still write 'dhcp' to the config file.
                int saved = uci_save(ctx, find_package(ctx, "net"));
                int committed = rova_commit(ctx, "net");
                uci_cleanup(ctx);
                printf("delta path a %s: load and read %s, save %d, commit %d\n", c.label,
                       read ? "fine" : "FAILED", saved, committed);
                return read && set == 0 && saved == c.save && committed == 0 ? 0 : 1;
            },
            20);
        EXPECT_EQ(rc, 0) << "(" << 128 + SIGKILL << " means it hung)";
        TreeSnapshot after = snapshot_tree(dir.root());
        // The config file is pinned whole, including the prefix that snapshot_tree puts before the
        // content, so a changed layout fails as well as a wrong value.
        EXPECT_EQ(after["conf/net"], "f420:\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
        // The one expected difference has been checked above and is now evened out. The comparison
        // then covers the rest, including that the directory, FIFO or link at the delta path is
        // still there as it was.
        after["conf/net"] = before["conf/net"];
        EXPECT_EQ(describe_difference(before, after), "");
    }
}

// Runs FN in a child that cannot write to the configuration directory:
// as root, with the identity of "nobody"; false when that cannot be had.
bool run_without_write_permission(const std::string &top, const std::string &confdir,
                                  const std::string &savedir, const std::function<int()> &fn,
                                  int *rc, std::string *why) {
    // For an ordinary user the mode bits are enough. Root is not held back by them, which is why
    // the other path has to change identity.
    if (geteuid() != 0) {
        chmod(confdir.c_str(), 0555);
        *rc = run_child(fn, kCaseSeconds);
        chmod(confdir.c_str(), 0755);
        return true;
    }
    struct passwd *nobody = getpwnam("nobody");
    if (!nobody) {
        *why = "no user 'nobody' to drop root's privileges to";
        return false;
    }
    // nobody may pass through the scratch tree, write the file itself and
    // the save directory, but not create files in the config directory.
    chmod(top.c_str(), 0755);
    chmod(confdir.c_str(), 0555);
    if (chown((confdir + "/net").c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown(savedir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        *why = "cannot hand the files to 'nobody'";
        return false;
    }
    // Copied out because getpwnam returns a pointer to static storage that a later lookup may
    // overwrite.
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    *rc = run_child(
        [&]() {
            // The order is needed: after setuid the process is no longer root and could change
            // neither its groups nor its gid. Dropping the extra groups first keeps root's group
            // rights from surviving.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                return 77;
            return fn();
        },
        kCaseSeconds);
    // 77 is kept for "could not switch", so FN must not return it itself; the callback in the test
    // below returns only 0 or 1.
    if (*rc == 77) {
        *why = "cannot switch to the user 'nobody'";
        return false;
    }
    return true;
}

// A commit that may not create files in the directory must fail with IO through librova and the
// engine alike, even though the config file itself is writable for the child. The change stays in
// the context.
TEST_F(Hostile, ConfigDirectoryWithoutWritePermission) {
    TreeSnapshot before = snapshot_tree(confdir);
    int rc = -1;
    std::string why;
    bool ran = run_without_write_permission(
        dir.root(), confdir, savedir,
        [&]() {
            uci_context *ctx = open_rova_context(confdir, savedir);
            int set = rova_add_option(ctx, "net", "lan", "proto", "dhcp");
            int committed = rova_commit(ctx, "net");
            uci_package *p = find_package(ctx, "net");
            // Tried on the package the failed rova_commit has left loaded. If it were gone, -1
            // would fail the case.
            int committed_by_engine = p ? uci_commit(ctx, &p, false) : -1;
            char *v = rova_get_option(ctx, "net", "lan", "proto");
            bool kept = v && strcmp(v, "dhcp") == 0;
            free(v);
            uci_cleanup(ctx);
            printf(
                "config directory without write permission: set %d, rova_commit %d, uci_commit %d, "
                "change still pending in the context: %s\n",
                set, committed, committed_by_engine, kept ? "yes" : "no");
            return set == 0 && committed == UCI_ERR_IO && committed_by_engine == UCI_ERR_IO && kept
                       ? 0
                       : 1;
        },
        &rc, &why);
    if (!ran)
        GTEST_SKIP() << why;
    EXPECT_EQ(rc, 0);
    // When run as root the helper leaves the directory at 0555, so the mode is put back here.
    chmod(confdir.c_str(), 0755);
    TreeSnapshot after = snapshot_tree(confdir);
    // The directory's own entry is left out of the comparison because the helper has changed its
    // mode; its contents still have to match.
    after["."] = before["."];
    EXPECT_EQ(describe_difference(before, after), "");
    // The failed commits must not have put the change into the save directory either.
    EXPECT_EQ(read_file(savedir + "/net"), "");
}

// A commit that cannot write the whole file fails with IO, leaves the old
// file and no temporary, and keeps the change pending: a later commit
// with room to spare writes it.
TEST_F(Hostile, FileSizeLimitFailsTheCommit) {
    TreeSnapshot before = snapshot_tree(confdir);
    int rc = run_child(
        [&]() {
            // By default a write beyond the limit kills the process with SIGXFSZ. With the signal
            // ignored the write fails with EFBIG, and the commit gets an error to handle.
            signal(SIGXFSZ, SIG_IGN);
            uci_context *ctx = open_rova_context(confdir, savedir);
            int set = rova_add_option(ctx, "net", "lan", "proto", std::string(8192, 'd').c_str());
            // Only the soft limit is lowered. The hard limit stays unlimited so that the soft one
            // can be raised again below. The value of 8192 bytes alone is twice what a file may
            // hold.
            struct rlimit limit = {4096, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            int committed = rova_commit(ctx, "net");
            // Looked at before the retry, which replaces the old file.
            int unchanged =
                read_file(confdir + "/net") == kNet && temporaries_of(confdir, "net").empty();
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            // The option is not set again: the retry can write the new value only if the failed
            // commit has kept it pending.
            int retried = rova_commit(ctx, "net");
            uci_cleanup(ctx);
            printf("file size limit: commit %d (old file kept, no temporary: %s), "
                   "again without the limit %d\n",
                   committed, unchanged ? "yes" : "no", retried);
            return set == 0 && committed == UCI_ERR_IO && unchanged && retried == 0 ? 0 : 1;
        },
        kCaseSeconds);
    EXPECT_EQ(rc, 0);
    TreeSnapshot after = snapshot_tree(confdir);
    EXPECT_NE(after["net"].find(std::string(8192, 'd')), std::string::npos);
    EXPECT_EQ(temporaries_of(confdir, "net"), "");
}

// A real full disk: a small tmpfs mounted in a private mount namespace.
TEST_F(Hostile, FullDiskFailsTheCommit) {
    int rc = run_child(
        [&]() {
            // Making all mounts private has to come before the tmpfs is mounted, or the new mount
            // could spread to the parent's namespace. It goes away with the child's namespace, so
            // nothing needs unmounting.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("rlfull", confdir.c_str(), "tmpfs", 0, "size=64k") != 0)
                return 77;
            // The fresh tmpfs is empty and hides the file that SetUp wrote, so the package is
            // written again inside it.
            write_file_or_abort(confdir + "/net", kNet);
            // Fill the disk but for a few blocks.
            int fill = open((confdir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            std::string block(4096, 'f');
            // Stops at the first write that fails or comes up short, so no further full block of
            // 4096 bytes fits. The value of 16384 bytes set below would need four.
            while (write(fill, block.data(), block.size()) == ssize_t(block.size())) {
            }
            close(fill);
            uci_context *ctx = open_rova_context(confdir, savedir);
            int set = rova_add_option(ctx, "net", "lan", "proto", std::string(16384, 'd').c_str());
            int committed = rova_commit(ctx, "net");
            bool unchanged =
                read_file(confdir + "/net") == kNet && temporaries_of(confdir, "net").empty();
            // The space comes back only because the descriptor was closed above; a file that is
            // still open keeps its blocks after unlink.
            unlink((confdir + "/filler").c_str());
            int retried = rova_commit(ctx, "net");
            // Checked here and not after run_child, because the tmpfs can be seen only in the
            // child's mount namespace. The parent still sees the untouched directory beneath it.
            bool written =
                read_file(confdir + "/net").find(std::string(16384, 'd')) != std::string::npos;
            uci_cleanup(ctx);
            printf("full disk: commit %d (old file kept, no temporary: %s), with room again %d "
                   "(written: %s)\n",
                   committed, unchanged ? "yes" : "no", retried, written ? "yes" : "no");
            return set == 0 && committed == UCI_ERR_IO && unchanged && retried == 0 && written ? 0
                                                                                               : 1;
        },
        kCaseSeconds);
    if (rc == 77)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs mount rights); the file size "
                        "limit test covers the failed write";
    EXPECT_EQ(rc, 0);
}

} // namespace
