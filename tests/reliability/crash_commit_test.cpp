/*
 * Commits killed at random points.  Each round a writer process loads the
 * package, changes every option to the next version's values and commits;
 * the parent kills it with SIGKILL after a random delay, whose range
 * starts at one and a half times an uninterrupted commit and follows how
 * many writers finish before their kill.  After
 * every round the file must parse and equal the version before the round
 * or the one being committed (and so must what a new context sees, saved
 * changes included), and a reader process checks every content it sees
 * meanwhile the same way.  Every few rounds an uninterrupted commit
 * must succeed and leave no temporary file behind, whatever the killed
 * writers left.  Writers take three roads: the engine's set and commit,
 * the engine's set, save and commit (a kill can then strand saved
 * changes), and librova's writes and commit.  A save cut short in its
 * write (by a kill or a power cut; here kills never landed inside the one
 * write of a save, so the cut files are made by hand) must not leave an
 * end that swallows the lines a later save appends.
 *
 *   ROVA_RELIAB_CRASH_ROUNDS    rounds (default 30)
 *   ROVA_RELIAB_CRASH_SECTIONS  sections in the package (default 150)
 *   ROVA_RELIAB_SEED            seed of the kill delays (default: the time)
 */
#include <gtest/gtest.h>

#include <rova.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "child_process.h"
#include "files.h"
#include "process_support.h"
#include "scratch_dir.h"
#include "support.h"

using namespace reliab;
using namespace test_support;

namespace {

constexpr char kPackage[] = "rlcrash";

enum class Road { engine_commit, engine_save_commit, rova_commit };

std::string item_value(long version, long item) {
    // Long enough that writing the file takes a while to interrupt.
    return std::to_string(version) + "-" + std::to_string(item) + "-" + std::string(48, 'v');
}

// The file a commit of VERSION writes, byte for byte.
std::string version_text(long version, long sections) {
    std::string t = "\nconfig main 'main'\n\toption gen '" + std::to_string(version) + "'\n";
    for (long i = 0; i < sections; i++)
        t += "\nconfig item 's" + std::to_string(i) + "'\n\toption v '" + item_value(version, i) +
             "'\n";
    return t + "\n";
}

// The version a file claims, or -1.
long claimed_version(const std::string &content) {
    const char key[] = "option gen '";
    size_t at = content.find(key);
    return at == std::string::npos ? -1
                                   : strtol(content.c_str() + at + sizeof key - 1, nullptr, 10);
}

class CrashCommit : public ::testing::Test {
  protected:
    ScratchDir dir{"reliab-crash"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();
    std::string file = confdir + "/" + kPackage;
    long sections = setting("ROVA_RELIAB_CRASH_SECTIONS", 150);

    void SetUp() override { write_file_or_abort(file, version_text(0, sections)); }

    int write_engine(long version, bool save_first, int ready_fd) {
        uci_context *ctx = open_context(confdir, savedir);
        uci_package *p = nullptr;
        int rc = uci_load(ctx, kPackage, &p);
        std::string gen = std::to_string(version);
        for (long i = -1; rc == 0 && i < sections; i++) {
            std::string section = i < 0 ? "main" : "s" + std::to_string(i);
            std::string value = i < 0 ? gen : item_value(version, i);
            uci_ptr ptr = {};
            ptr.p = p;
            ptr.section = section.c_str();
            ptr.option = i < 0 ? "gen" : "v";
            ptr.value = value.c_str();
            rc = uci_set(ctx, &ptr);
        }
        if (rc == 0 && save_first)
            rc = uci_save(ctx, p);
        if (rc == 0 && write(ready_fd, "r", 1) != 1)
            rc = 100;
        if (rc == 0)
            rc = uci_commit(ctx, &p, false);
        uci_free_context(ctx);
        return rc;
    }

    int write_rova(long version, int ready_fd) {
        uci_context *ctx = open_rova_context(confdir, savedir);
        int rc = rova_add_option(ctx, kPackage, "main", "gen", std::to_string(version).c_str());
        for (long i = 0; rc == 0 && i < sections; i++)
            rc = rova_add_option(ctx, kPackage, ("s" + std::to_string(i)).c_str(), "v",
                                 item_value(version, i).c_str());
        if (rc == 0 && write(ready_fd, "r", 1) != 1)
            rc = 100;
        if (rc == 0)
            rc = rova_commit(ctx, kPackage);
        uci_cleanup(ctx);
        return rc;
    }

    // Starts a writer of VERSION and returns once it is about to commit.
    pid_t start_writer(long version, Road road) {
        int ready[2];
        if (pipe(ready) != 0)
            abort();
        pid_t pid = start_child([&]() {
            close(ready[0]);
            return road == Road::rova_commit
                       ? write_rova(version, ready[1])
                       : write_engine(version, road == Road::engine_save_commit, ready[1]);
        });
        close(ready[1]);
        char c;
        ssize_t n;
        while ((n = read(ready[0], &c, 1)) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        return pid;
    }
};

double seconds_since(const struct timespec &start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

TEST_F(CrashCommit, KilledWritersLeaveOldOrNewFileAndNoTrap) {
    const long rounds = setting("ROVA_RELIAB_CRASH_ROUNDS", 30);
    const unsigned seed = static_cast<unsigned>(setting("ROVA_RELIAB_SEED", time(nullptr)));
    std::mt19937 random(seed);
    const Road roads[] = {Road::engine_commit, Road::engine_save_commit, Road::rova_commit};

    // The file version_text describes is what a commit writes.  The
    // quickest of three uninterrupted commits sets the first range of the
    // kill delays.
    long version = 0;
    double commit_seconds = 1e9;
    for (int i = 0; i < 3; i++) {
        pid_t pid = start_writer(++version, Road::engine_commit);
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        ASSERT_EQ(wait_child(pid), 0);
        commit_seconds = std::min(commit_seconds, seconds_since(start));
        ASSERT_EQ(read_file(file), version_text(version, sections));
    }
    double range_seconds = commit_seconds * 1.5;

    long committed = version, sections_now = sections;
    Reader reader(file, [sections_now](const std::string &content) -> std::string {
        long v = claimed_version(content);
        if (v < 0 || content != version_text(v, sections_now))
            return "a file that is no committed version (" + std::to_string(content.size()) +
                   " bytes, claims version " + std::to_string(v) + ")";
        return "";
    });

    // What a new context sees: the file with the saved changes applied,
    // which a killed save-and-commit can leave ahead of the file.
    auto view = [&]() {
        uci_context *ctx = open_context(confdir, savedir);
        uci_package *p = nullptr;
        std::string seen = uci_load(ctx, kPackage, &p) == 0 ? export_package(ctx, p) : "";
        uci_free_context(ctx);
        return seen;
    };
    long viewed = committed;
    long killed_old = 0, killed_new = 0, finished = 0, checks = 0;
    size_t most_temporaries = 0;
    for (long round = 0; round < rounds; round++) {
        ++version;
        Road road = roads[round % 3];
        pid_t pid = start_writer(version, road);
        std::uniform_int_distribution<long> delay_ns(0, long(range_seconds * 1e9));
        long ns = delay_ns(random);
        struct timespec delay = {ns / 1000000000L, ns % 1000000000L};
        nanosleep(&delay, nullptr);
        kill(pid, SIGKILL);
        int status = wait_child(pid);
        ASSERT_TRUE(status == 0 || status == 128 + SIGKILL)
            << "writer of version " << version << " ended with " << status;
        // Keep the kills inside the commit however loaded the machine is:
        // shorter delays after a writer that finished, longer after a kill.
        range_seconds *= status == 0 ? 0.9 : 1.05;

        std::string content = read_file(file);
        bool is_old = content == version_text(committed, sections);
        bool is_new = content == version_text(version, sections);
        ASSERT_TRUE(is_old || is_new)
            << "round " << round << " (seed " << seed << "): " << content.size()
            << " bytes claiming version " << claimed_version(content) << ", expected " << committed
            << " or " << version;
        ASSERT_TRUE(reparse(content, kPackage, nullptr));
        if (status == 0) {
            ++finished;
            ASSERT_TRUE(is_new);
        } else {
            ++(is_new ? killed_new : killed_old);
        }
        if (is_new)
            committed = version;
        std::string seen = view();
        ASSERT_TRUE(seen == version_text(viewed, sections) ||
                    seen == version_text(version, sections))
            << "round " << round << " (seed " << seed << "): a new context sees "
            << claimed_version(seen) << ", expected " << viewed << " or " << version;
        viewed = seen == version_text(version, sections) ? version : viewed;
        std::string stray = temporaries_of(confdir, kPackage);
        most_temporaries = std::max(
            most_temporaries,
            stray.empty() ? 0 : size_t(1) + size_t(std::count(stray.begin(), stray.end(), ' ')));

        // Whatever the killed writers left, the next commit goes through.
        if ((round + 1) % 10 == 0 || round + 1 == rounds) {
            ++version;
            ++checks;
            ASSERT_EQ(wait_child(start_writer(version, roads[(round + checks) % 3])), 0)
                << "a commit after killed ones failed (seed " << seed << ")";
            committed = viewed = version;
            ASSERT_EQ(read_file(file), version_text(version, sections));
            ASSERT_EQ(view(), version_text(version, sections));
            EXPECT_EQ(temporaries_of(confdir, kPackage), "");
        }
    }
    Reader::Result seen = reader.stop();
    EXPECT_TRUE(seen.exited_cleanly);
    EXPECT_EQ(seen.faults, 0) << seen.first_fault;

    // A new context sees the last committed version.
    uci_context *ctx = open_rova_context(confdir, savedir);
    char *gen = rova_get_option(ctx, kPackage, "main", "gen");
    EXPECT_STREQ(gen, std::to_string(committed).c_str());
    free(gen);
    uci_cleanup(ctx);

    printf("crash rounds: %ld (seed %u, commit %.2f ms, last delay range %.2f ms): "
           "killed with the old file kept %ld, killed with the new file in place %ld, "
           "finished before the kill %ld; "
           "%ld later commits all succeeded; at most %zu stray temporaries at once; "
           "reader: %ld reads, %ld faults\n",
           rounds, seed, commit_seconds * 1e3, range_seconds * 1e3, killed_old, killed_new,
           finished, checks, most_temporaries, seen.reads, seen.faults);
}

// What a save killed in the middle of its write leaves at the end of the
// delta file, whose next save must not be swallowed by it.
TEST_F(CrashCommit, TornSaveTakesNoLaterSaveWithIt) {
    const std::string delta = savedir + "/" + kPackage;
    const struct {
        const char *label;
        std::string tail;
        const char *gen; // what a load then gives main.gen
    } cases[] = {
        {"cut inside a value", "rlcrash.main.gen='12", "0"},
        {"cut inside a multi-line value", "rlcrash.main.gen='12\n34", "0"},
        {"cut after a whole line and part of the next", "rlcrash.main.gen='7'\nrlcrash.s1.v='x",
         "7"},
        {"a whole last line without its newline", "rlcrash.main.gen='7'", "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        write_file_or_abort(file, version_text(0, sections));
        write_file_or_abort(delta, c.tail);
        uci_context *ctx = open_rova_context(confdir, savedir);
        ASSERT_EQ(rova_add_option(ctx, kPackage, "s0", "v", "saved"), 0);
        ASSERT_EQ(uci_save(ctx, find_package(ctx, kPackage)), 0);
        uci_cleanup(ctx);

        ctx = open_rova_context(confdir, savedir);
        char *v = rova_get_option(ctx, kPackage, "s0", "v");
        char *gen = rova_get_option(ctx, kPackage, "main", "gen");
        EXPECT_STREQ(v, "saved");
        EXPECT_STREQ(gen, c.gen);
        free(v);
        free(gen);
        ASSERT_EQ(rova_commit(ctx, kPackage), 0);
        uci_cleanup(ctx);
        EXPECT_NE(read_file(file).find("\toption v 'saved'\n"), std::string::npos);
    }
}

} // namespace
