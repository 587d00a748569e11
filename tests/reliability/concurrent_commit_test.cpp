/*
 * Writers that commit one package at once must lose nothing.  Processes
 * each set their own option and append to their own list, committing
 * after every change; half of them go through librova with one context
 * kept for the whole run, half through the engine with a new context per
 * commit.  At the end every process's last value and every list entry
 * must be in the file (lost = 0), also when some of them only save and
 * leave the merge to the others' commits.  Reader processes meanwhile
 * check that each file they see parses and holds, for every writer, list
 * entries 0, 1, 2, ... that never shrink from one read to the next.  The same
 * holds for two contexts of one process whose loads overlap.
 *
 *   ROVA_RELIAB_WRITERS   writer processes (default 8)
 *   ROVA_RELIAB_COMMITS   commits per writer (default 25)
 */
#include <gtest/gtest.h>

#include <rova.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "process_support.h"
#include "scratch_dir.h"
#include "support.h"

using namespace reliab;
using namespace test_support;

namespace {

constexpr char kShared[] = "\nconfig shared 'shared'\n\toption seed '1'\n\n";

std::string writer_option(long w) {
    return "w" + std::to_string(w);
}
std::string writer_list(long w) {
    return "l" + std::to_string(w);
}

// The entries of list l<W> in config text, in order.
std::vector<long> list_entries(const std::string &text, long w) {
    std::vector<long> entries;
    std::string key = "\tlist " + writer_list(w) + " '";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        entries.push_back(strtol(text.c_str() + at + key.size(), nullptr, 10));
    return entries;
}

class ConcurrentCommit : public ::testing::Test {
  protected:
    ScratchDir dir{"reliab-conc"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();

    int set_engine(uci_context *ctx, uci_package **p, const char *package,
                   const std::string &option, const std::string &value, bool list) {
        if (!*p && uci_load(ctx, package, p) != 0)
            return 10;
        uci_ptr ptr = {};
        ptr.p = *p;
        ptr.section = "shared";
        ptr.option = option.c_str();
        ptr.value = value.c_str();
        return list ? uci_add_list(ctx, &ptr) : uci_set(ctx, &ptr);
    }

    // One writer's run: COMMITS times its option set to the round and the
    // round appended to its list, each followed by a commit (or, for a
    // saver, by a save that a later commit takes in).
    int run_writer(long w, long commits, Gate *gate, bool saver = false) {
        gate->wait();
        bool through_rova = w % 2 == 0 && !saver;
        uci_context *kept = through_rova ? open_rova_context(confdir, savedir) : nullptr;
        int failed = 0;
        for (long i = 0; i < commits && !failed; i++) {
            std::string value = std::to_string(i);
            if (through_rova) {
                failed = rova_add_option(kept, "rlconc", "shared", writer_option(w).c_str(),
                                         value.c_str()) ||
                         rova_add_list_option(kept, "rlconc", "shared", writer_list(w).c_str(),
                                              value.c_str()) ||
                         rova_commit(kept, "rlconc");
            } else {
                uci_context *ctx = open_context(confdir, savedir);
                uci_package *p = nullptr;
                failed = set_engine(ctx, &p, "rlconc", writer_option(w), value, false) ||
                         set_engine(ctx, &p, "rlconc", writer_list(w), value, true) ||
                         (saver ? uci_save(ctx, p) : uci_commit(ctx, &p, false));
                uci_free_context(ctx);
            }
        }
        if (kept)
            uci_cleanup(kept);
        return failed ? 1 : 0;
    }

    void run_writers(bool savers);
};

// Runs the writers (every third a saver when SAVERS) with two readers, then
// checks that nothing is lost.
void ConcurrentCommit::run_writers(bool savers) {
    const long writers = setting("ROVA_RELIAB_WRITERS", 8);
    const long commits = setting("ROVA_RELIAB_COMMITS", 25);
    const std::string file = confdir + "/rlconc";
    write_file_or_abort(file, kShared);

    auto check = [writers](const std::string &content) -> std::string {
        static std::vector<size_t> seen; // per reader process
        seen.resize(size_t(writers));
        if (!reparse(content, "rlconc", nullptr))
            return "a file that does not parse (" + std::to_string(content.size()) + " bytes)";
        if (content.find("\nconfig shared 'shared'\n") == std::string::npos)
            return "a file without its section";
        for (long w = 0; w < writers; w++) {
            std::vector<long> entries = list_entries(content, w);
            for (size_t i = 0; i < entries.size(); i++) {
                if (entries[i] != long(i))
                    return "list " + writer_list(w) + " out of order";
            }
            if (entries.size() < seen[size_t(w)])
                return "list " + writer_list(w) + " shrank from " +
                       std::to_string(seen[size_t(w)]) + " to " + std::to_string(entries.size());
            seen[size_t(w)] = entries.size();
        }
        return "";
    };
    Reader reader_a(file, check), reader_b(file, check);

    Gate gate;
    std::vector<pid_t> pids;
    for (long w = 0; w < writers; w++)
        pids.push_back(
            start_child([&, w]() { return run_writer(w, commits, &gate, savers && w % 3 == 2); }));
    gate.open(int(writers));
    long failed_writers = 0;
    for (pid_t pid : pids)
        failed_writers += wait_child(pid) != 0;
    Reader::Result a = reader_a.stop(), b = reader_b.stop();
    if (savers) {
        // Whatever the savers left pending goes in with one more commit.
        uci_context *ctx = open_rova_context(confdir, savedir);
        EXPECT_EQ(rova_commit(ctx, "rlconc"), 0);
        uci_cleanup(ctx);
    }

    // Every writer's last value and every list entry is in the file.
    std::string content = read_file(file);
    long lost = 0;
    uci_context *ctx = open_rova_context(confdir, savedir);
    for (long w = 0; w < writers; w++) {
        char *last = rova_get_option(ctx, "rlconc", "shared", writer_option(w).c_str());
        if (!last || strtol(last, nullptr, 10) != commits - 1)
            ++lost;
        free(last);
        std::vector<long> entries = list_entries(content, w);
        lost += commits - long(entries.size());
    }
    uci_cleanup(ctx);
    EXPECT_EQ(failed_writers, 0);
    EXPECT_EQ(lost, 0) << content;
    EXPECT_TRUE(a.exited_cleanly && b.exited_cleanly);
    EXPECT_EQ(a.faults + b.faults, 0) << a.first_fault << b.first_fault;
    EXPECT_EQ(temporaries_of(confdir, "rlconc"), "");
    printf("concurrent %s: %ld processes x %ld = %ld (each a set and a list addition), "
           "lost %ld; readers: %ld reads, %ld torn or shrunk\n",
           savers ? "saves and commits" : "commits", writers, commits, writers * commits, lost,
           a.reads + b.reads, a.faults + b.faults);
}

TEST_F(ConcurrentCommit, ProcessesCommittingOnePackageLoseNothing) {
    run_writers(false);
}

// Saves appended while others commit are taken in by a commit, never
// emptied away unseen.
TEST_F(ConcurrentCommit, ProcessesSavingAndCommittingLoseNothing) {
    run_writers(true);
}

// Two contexts of one process, both loaded before either commits: each
// commit keeps the other's change, through the engine and through librova.
TEST_F(ConcurrentCommit, TwoContextsWithOverlappingLoadsLoseNothing) {
    const long rounds = setting("ROVA_RELIAB_COMMITS", 25);
    write_file_or_abort(confdir + "/rltwo", kShared);
    long lost = 0;
    for (long i = 0; i < rounds; i++) {
        std::string value = std::to_string(i);
        bool a_first = i % 2 == 0;
        if (i % 4 < 2) {
            uci_context *a = open_context(confdir, savedir), *b = open_context(confdir, savedir);
            uci_package *pa = nullptr, *pb = nullptr;
            ASSERT_EQ(set_engine(a, &pa, "rltwo", "a", value, false), 0);
            ASSERT_EQ(set_engine(b, &pb, "rltwo", "b", value, false), 0);
            ASSERT_EQ(set_engine(a, &pa, "rltwo", "both", "a" + value, false), 0);
            ASSERT_EQ(set_engine(b, &pb, "rltwo", "both", "b" + value, false), 0);
            ASSERT_EQ(uci_commit(a_first ? a : b, a_first ? &pa : &pb, false), 0);
            ASSERT_EQ(uci_commit(a_first ? b : a, a_first ? &pb : &pa, false), 0);
            uci_free_context(a);
            uci_free_context(b);
        } else {
            uci_context *a = open_rova_context(confdir, savedir),
                        *b = open_rova_context(confdir, savedir);
            ASSERT_EQ(rova_add_option(a, "rltwo", "shared", "a", value.c_str()), 0);
            ASSERT_EQ(rova_add_option(b, "rltwo", "shared", "b", value.c_str()), 0);
            ASSERT_EQ(rova_add_option(a, "rltwo", "shared", "both", ("a" + value).c_str()), 0);
            ASSERT_EQ(rova_add_option(b, "rltwo", "shared", "both", ("b" + value).c_str()), 0);
            ASSERT_EQ(rova_commit(a_first ? a : b, "rltwo"), 0);
            ASSERT_EQ(rova_commit(a_first ? b : a, "rltwo"), 0);
            uci_cleanup(a);
            uci_cleanup(b);
        }
        // A new context sees both changes; of the option both set, the
        // later commit's value.
        uci_context *c = open_rova_context(confdir, savedir);
        char *got_a = rova_get_option(c, "rltwo", "shared", "a");
        char *got_b = rova_get_option(c, "rltwo", "shared", "b");
        char *got_both = rova_get_option(c, "rltwo", "shared", "both");
        lost += !got_a || value != got_a;
        lost += !got_b || value != got_b;
        EXPECT_STREQ(got_both, ((a_first ? "b" : "a") + value).c_str()) << "round " << i;
        free(got_a);
        free(got_b);
        free(got_both);
        uci_cleanup(c);
    }
    EXPECT_EQ(lost, 0);
    printf("two contexts: %ld rounds, %ld commits, lost %ld\n", rounds, 2 * rounds, lost);
}

} // namespace
