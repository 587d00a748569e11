/*
 * Threads, each with a context of its own, reading, changing and
 * committing at once: every thread its own package, and all of them one
 * shared package.  Half go through librova, half through the engine's own
 * interface.  No change may be lost, each thread reads back what it
 * committed, and the run must be clean under ThreadSanitizer (a build
 * with -fsanitize=thread runs this same program).
 *
 *   ROVA_RELIAB_THREADS         threads (default 8)
 *   ROVA_RELIAB_THREAD_ROUNDS   commits of each package per thread (default 20)
 */
#include <gtest/gtest.h>

#include <rova.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"
#include "scratch_dir.h"
#include "support.h"

using namespace reliab;
using namespace test_support;

namespace {

class Threads : public ::testing::Test {
  protected:
    // Must stay the first member: the two paths below are initialised from it, in order of
    // declaration.
    ScratchDir dir{"reliab-threads"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();
};

// Engine road: "TEXT" looked up and handed to OPERATION.
int engine_change(uci_context *ctx, const std::string &text,
                  int (*operation)(uci_context *, uci_ptr *)) {
    // The lookup splits its argument in place and leaves ptr pointing into it, so it needs a
    // writable copy that lives until the operation has returned.
    std::string buf = text;
    uci_ptr ptr = {};
    int rc = uci_lookup_ptr(ctx, &ptr, buf.data(), false);
    return rc ? rc : operation(ctx, &ptr);
}

// Commits the package as this context holds it, so an earlier change must have loaded it;
// otherwise the result is UCI_ERR_NOTFOUND. uci_commit may replace the package, but only the local
// pointer is updated, which is why each call looks it up again.
int engine_commit(uci_context *ctx, const char *package) {
    uci_package *p = find_package(ctx, package);
    return p ? uci_commit(ctx, &p, false) : UCI_ERR_NOTFOUND;
}

// Returns "-" for a missing option or one that is not a string. The values compared are round
// numbers, so "-" can never match and counts as a failed step.
std::string engine_get(uci_context *ctx, const std::string &text) {
    std::string buf = text;
    uci_ptr ptr = {};
    if (uci_lookup_ptr(ctx, &ptr, buf.data(), false) != 0 ||
        !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) || !ptr.o || ptr.o->type != UCI_TYPE_STRING)
        return "-";
    return ptr.o->v.string;
}

// One thread's run; the number of steps that failed.
long run_thread(const std::string &confdir, const std::string &savedir, long t, long rounds) {
    const bool through_rova = t % 2 == 0;
    // Thread 3 owns package rlt3 and writes option t3 in the shared section. No two threads write
    // the same option, so a missing or stale value there means one commit overwrote another's.
    const std::string own = "rlt" + std::to_string(t), mine = "t" + std::to_string(t);
    uci_context *ctx =
        through_rova ? open_rova_context(confdir, savedir) : open_context(confdir, savedir);
    long failed = 0;
    for (long i = 0; i < rounds; i++) {
        // The round number is both the option's new value and the entry added to the list. After
        // 20 rounds n is 19 and the list runs from 0 to 19 in order, which the test checks at the
        // end.
        const std::string v = std::to_string(i);
        if (through_rova) {
            failed += rova_add_option(ctx, own.c_str(), "main", "n", v.c_str()) != 0;
            failed += rova_add_list_option(ctx, own.c_str(), "main", "l", v.c_str()) != 0;
            failed += rova_commit(ctx, own.c_str()) != 0;
            failed += rova_add_option(ctx, "rlshared", "shared", mine.c_str(), v.c_str()) != 0;
            failed += rova_commit(ctx, "rlshared") != 0;
            char *got = rova_get_option(ctx, own.c_str(), "main", "n");
            char *shared = rova_get_option(ctx, "rlshared", "shared", mine.c_str());
            // The null test must come first, since comparing a std::string with a null pointer is
            // undefined. Either road can add up to seven failures a round.
            failed += !got || v != got;
            failed += !shared || v != shared;
            free(got);
            free(shared);
        } else {
            failed += engine_change(ctx, own + ".main.n=" + v, uci_set) != 0;
            failed += engine_change(ctx, own + ".main.l=" + v, uci_add_list) != 0;
            failed += engine_commit(ctx, own.c_str()) != 0;
            failed += engine_change(ctx, "rlshared.shared." + mine + "=" + v, uci_set) != 0;
            failed += engine_commit(ctx, "rlshared") != 0;
            failed += engine_get(ctx, own + ".main.n") != v;
            failed += engine_get(ctx, "rlshared.shared." + mine) != v;
        }
    }
    if (through_rova)
        uci_cleanup(ctx);
    else
        uci_free_context(ctx);
    return failed;
}

TEST_F(Threads, OwnContextsOwnAndSharedPackagesLoseNothing) {
    const long threads = setting("ROVA_RELIAB_THREADS", 8);
    const long rounds = setting("ROVA_RELIAB_THREAD_ROUNDS", 20);
    // Every package and its named section exist before any thread starts, so the threads only
    // change options.
    write_file_or_abort(confdir + "/rlshared", "\nconfig shared 'shared'\n\n");
    for (long t = 0; t < threads; t++)
        write_file_or_abort(confdir + "/rlt" + std::to_string(t), "\nconfig main 'main'\n\n");

    // Each thread writes only its own element and the main thread reads them after the joins, so
    // no lock is needed.
    std::vector<long> failed(size_t(threads), 0);
    std::atomic<long> ready{0};
    std::vector<std::thread> pool;
    for (long t = 0; t < threads; t++) {
        pool.emplace_back([&, t]() {
            // Start together, for the most overlap.
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            failed[size_t(t)] = run_thread(confdir, savedir, t, rounds);
        });
    }
    for (std::thread &th : pool)
        th.join();

    long lost = 0, failures = 0;
    // A new context opened after the joins takes its values from the files, not from what a thread
    // still held in memory.
    uci_context *ctx = open_rova_context(confdir, savedir);
    const std::string last = std::to_string(rounds - 1);
    for (long t = 0; t < threads; t++) {
        failures += failed[size_t(t)];
        const std::string own = "rlt" + std::to_string(t), mine = "t" + std::to_string(t);
        char *n = rova_get_option(ctx, own.c_str(), "main", "n");
        char *shared = rova_get_option(ctx, "rlshared", "shared", mine.c_str());
        lost += !n || last != n;
        lost += !shared || last != shared;
        free(n);
        free(shared);
        int count = 0;
        char **list = rova_get_list(ctx, own.c_str(), "main", "l", &count);
        for (int i = 0; i < count; i++) {
            // Entry i must be the value added in round i, so a gap also miscounts the entries that
            // follow it.
            lost += std::to_string(i) != list[i];
            free(list[i]);
        }
        free(list);
        // Adds the entries missing from the end: 20 rounds with 18 entries add 2.
        lost += rounds - count;
    }
    uci_cleanup(ctx);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lost, 0);
    // Each round commits twice, once per package, so 8 threads and 20 rounds make 320 commits.
    printf("threads: %ld threads x %ld rounds = %ld commits (half to one shared package), "
           "%ld failed steps, lost %ld\n",
           threads, rounds, threads * rounds * 2, failures, lost);
}

} // namespace
