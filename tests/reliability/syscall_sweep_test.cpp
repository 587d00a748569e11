/*
 * A save and a commit interrupted at every system call they make: the
 * writer (sweep_writer.cpp), through the engine's calls (saving first or
 * not) and through librova's, runs under strace once to list its calls,
 * then once per call with that call injected, first with SIGKILL, then
 * failing with EIO.  After every run a writer with another save directory
 * commits a change of its own; then a new context must see the saved list
 * entry once, or not at all when the save was cut short or said it failed;
 * the file must hold the commit's changes exactly when the commit
 * returned 0; a failing call must not make the writer hang or die; a
 * later commit in a new context must succeed and leave the file holding
 * what the new context saw; and once the other writer has taken the entry
 * out again, the same entry saved anew must reach the file with the next
 * commit (a commit record left by a kill must not take it for the lines
 * already applied).  The calls from the commit's rename of its new file
 * into place on, where it empties the delta file and tidies its commit
 * record, are each interrupted, whatever the step.  So is every call of a
 * revert of one option among saved changes (see check_revert).  Skipped
 * without strace.
 *
 *   ROVA_RELIAB_SWEEP_STEP  interrupt every Nth call only (default 2)
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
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

constexpr char kPackage[] = "rlsweep";
constexpr char kConfig[] = "config list 'l'\n\tlist e 'a'\n\nconfig opt 'o'\n\toption v 'old'\n\n"
                           "config rule\n\toption n '1'\n";
// What the writer with another save directory commits: o.w, counted up.
// The line a save of the entry x appends to the delta file.
constexpr char kSavedLine[] = "|rlsweep.l.e='x'\n";

// The strace on PATH, or an empty string.
std::string find_strace() {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/strace";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// The exit status of a writer that AddressSanitizer ended, when a call it
// made for itself failed: the writer died there, as if killed.
constexpr int kSanitizerDied = 99;

// Runs strace with ARGS before the writer; its wait status as wait_child.
int run_traced(const std::string &strace, const std::vector<std::string> &args,
               const std::string &confdir, const std::string &savedir, const char *road) {
    return run_child(
        [&]() {
            std::vector<std::string> all{strace, "-f", "-qq"};
            all.insert(all.end(), args.begin(), args.end());
            all.insert(all.end(), {SWEEP_WRITER, confdir, savedir, road});
            // LeakSanitizer cannot work in a traced process.  A failed
            // mmap gives the writer NULL from malloc, as without the
            // sanitizer; one the sanitizer needs for itself ends the writer
            // with kSanitizerDied, which counts as a kill.
            std::string asan = "detect_leaks=0:allocator_may_return_null=1:exitcode=" +
                               std::to_string(kSanitizerDied);
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
            std::vector<char *> argv;
            for (auto &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(strace.c_str(), argv.data());
            return 126;
        },
        20);
}

// A call of the writer: its name, how many calls of that name the writer
// made up to and including it, and its line in the log.
struct Call {
    std::string name;
    int ordinal;
    std::string line;
};

// The calls after the getppid() marker in a strace log.
std::vector<Call> calls_after_marker(const std::string &log) {
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    bool after = false;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        // With -f each line starts with the process id.
        size_t start = line.find_first_not_of("0123456789 ");
        line = start == std::string::npos ? "" : line.substr(start);
        size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 || line[0] == '-' || line[0] == '+')
            continue;
        std::string name = line.substr(0, paren);
        int ordinal = ++seen[name];
        if (after && name != "exit_group")
            calls.push_back({name, ordinal, line});
        if (name == "getppid")
            after = true;
    }
    return calls;
}

// Where the commit renames its new file over the config file: the index
// in CALLS of the first rename to the package's name, or CALLS.size().
size_t config_rename(const std::vector<Call> &calls) {
    std::string target = std::string("\"") + kPackage + "\")";
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].name.rfind("rename", 0) == 0 &&
            calls[i].line.find(target) != std::string::npos)
            return i;
    }
    return calls.size();
}

struct View {
    bool loaded = false;
    int entries = 0; // of 'x' in l.e
    std::string value;
    std::string a, b, rule; // o.a, o.b and @rule[0].n ("-" when missing)
};

// The value of the option named by TEXT, or "-".
std::string option_value(uci_context *ctx, const char *text) {
    uci_ptr ptr{};
    std::string copy = text;
    if (uci_lookup_ptr(ctx, &ptr, copy.data(), true) != UCI_OK || !ptr.o ||
        ptr.o->type != UCI_TYPE_STRING)
        return "-";
    return ptr.o->v.string;
}

View view_of(uci_context *ctx, const char *name) {
    View v;
    uci_package *p = nullptr;
    if (uci_load(ctx, name, &p) != UCI_OK)
        return v;
    v.loaded = true;
    uci_ptr ptr{};
    char list[] = "rlsweep.l.e";
    if (uci_lookup_ptr(ctx, &ptr, list, false) == UCI_OK && ptr.o && ptr.o->type == UCI_TYPE_LIST) {
        uci_element *e;
        uci_foreach_element(&ptr.o->v.list, e) v.entries += strcmp(e->name, "x") == 0;
    }
    uci_ptr opt{};
    char option[] = "rlsweep.o.v";
    if (uci_lookup_ptr(ctx, &opt, option, false) == UCI_OK && opt.o &&
        opt.o->type == UCI_TYPE_STRING)
        v.value = opt.o->v.string;
    v.a = option_value(ctx, "rlsweep.o.a");
    v.b = option_value(ctx, "rlsweep.o.b");
    v.rule = option_value(ctx, "rlsweep.@rule[0].n");
    return v;
}

// A temporary file in DIR (named "*.new" or "*-new"), or "".
std::string temporary_in(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return "";
    std::string found;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".new") == 0 ||
                                name.compare(name.size() - 4, 4, "-new") == 0))
            found = name;
    }
    closedir(d);
    return found;
}

class SyscallSweep : public ::testing::Test {
  protected:
    ScratchDir dir{"reliab-sweep"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();
    std::string file = confdir + "/" + kPackage;
    std::string strace = find_strace();

    void reset() {
        remove_tree(confdir);
        remove_tree(savedir);
        ASSERT_EQ(mkdir(confdir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(savedir.c_str(), 0700), 0);
        write_file_or_abort(file, kConfig);
    }

    // What a new context sees, saved changes included.
    View seen() {
        uci_context *ctx = open_context(confdir, savedir);
        View v = view_of(ctx, kPackage);
        uci_free_context(ctx);
        return v;
    }

    // What the file alone holds (seen with an empty save directory).
    View in_file() {
        uci_context *ctx = open_context(confdir, dir / "nosave");
        View v = view_of(ctx, kPackage);
        uci_free_context(ctx);
        return v;
    }

    // A writer whose save directory is not the sweep writer's sets o.w to
    // one more than it was and commits: a commit record of the sweep
    // writer's that sits where only that writer looks would not survive
    // it.  Its result.
    int other_writer_commits() {
        uci_context *ctx = open_context(confdir, dir / "other-save");
        uci_package *p = nullptr;
        int rc = uci_load(ctx, kPackage, &p);
        uci_ptr ptr{};
        char option[] = "rlsweep.o.w";
        if (rc == UCI_OK)
            rc = uci_lookup_ptr(ctx, &ptr, option, false);
        std::string value = std::to_string(
            1 + (ptr.o && ptr.o->type == UCI_TYPE_STRING ? atoi(ptr.o->v.string) : 0));
        ptr = uci_ptr{};
        std::string text = std::string(kPackage) + ".o.w=" + value;
        if (rc == UCI_OK)
            rc = uci_lookup_ptr(ctx, &ptr, text.data(), false);
        if (rc == UCI_OK)
            rc = uci_set(ctx, &ptr);
        if (rc == UCI_OK)
            rc = uci_commit(ctx, &p, false);
        uci_free_context(ctx);
        return rc;
    }

    // In a new context with save directory SAVE: adds the entry x to l.e
    // (ADD) or removes it, then commits (COMMIT) or only saves.  Its result.
    int edit_entry(const std::string &save, bool add, bool commit) {
        uci_context *ctx = open_context(confdir, save);
        uci_package *p = nullptr;
        int rc = uci_load(ctx, kPackage, &p);
        uci_ptr ptr{};
        std::string text = std::string(kPackage) + ".l.e=x";
        if (rc == UCI_OK)
            rc = uci_lookup_ptr(ctx, &ptr, text.data(), false);
        if (rc == UCI_OK)
            rc = add ? uci_add_list(ctx, &ptr) : uci_del_list(ctx, &ptr);
        if (rc == UCI_OK)
            rc = commit ? uci_commit(ctx, &p, false) : uci_save(ctx, p);
        uci_free_context(ctx);
        return rc;
    }

    // A commit in a new context; its result.
    int commit_again() {
        uci_context *ctx = open_context(confdir, savedir);
        uci_package *p = nullptr;
        int rc = uci_load(ctx, kPackage, &p);
        if (rc == UCI_OK)
            rc = uci_commit(ctx, &p, false);
        uci_free_context(ctx);
        return rc;
    }

    // Checks the state after a writer that ended with STATUS.  Empty when
    // consistent, else what is wrong.
    std::string check(int status, bool saved = true) {
        int other = other_writer_commits();
        if (other != UCI_OK)
            return "the other writer's commit returned " + std::to_string(other);
        View all = seen(), file_view = in_file();
        if (!all.loaded || !file_view.loaded)
            return "package does not load";
        if (all.entries > 1 || file_view.entries > 1)
            return "list entry applied twice";
        bool killed = status >= 128 || status == kSanitizerDied;
        bool save_failed = status >= 20 && status < 40;
        if (status == 40)
            return "writer setup failed";
        if (!killed && !save_failed && all.entries != (saved || status == 0 ? 1 : 0))
            return saved ? "saved entry lost" : "entry of a failed commit visible";
        if (save_failed && all.entries != 0)
            return "failed save left its entry";
        bool committed = file_view.entries == 1 && file_view.value == "new";
        bool old = file_view.entries == 0 && file_view.value == "old";
        if (!committed && !old)
            return "file holds part of the commit";
        if (!killed && !save_failed && (status == 0) != committed)
            return "commit returned " + std::to_string(status) +
                   (committed ? " with the new file in place" : " with the old file in place");
        int again = commit_again();
        if (again != UCI_OK)
            return "later commit returned " + std::to_string(again);
        View after = in_file(), pending = seen();
        if (after.entries != all.entries || pending.entries != all.entries)
            return "later commit changed the entry count";
        // The other writer takes the entry out; the same line saved again
        // here is a new change, whatever a kill left in the commit record.
        if (edit_entry(dir / "other-save", false, true) != UCI_OK || in_file().entries != 0)
            return "the other writer could not take the entry out";
        int resaved = edit_entry(savedir, true, false);
        if (resaved != UCI_OK)
            return "saving the entry again returned " + std::to_string(resaved);
        if (std::string line = read_file(savedir + "/" + kPackage); line != kSavedLine)
            return "the entry saved again reads " + line;
        if (seen().entries != 1)
            return "the entry saved again is not seen";
        again = commit_again();
        if (again != UCI_OK)
            return "committing the entry saved again returned " + std::to_string(again);
        if (in_file().entries != 1 || seen().entries != 1)
            return "the entry saved again did not reach the file once";
        return "";
    }

    // Checks the state after the writer on road "revert" ended with
    // STATUS (KILLED: by a signal).  A new context must see the four saved
    // changes, or them without o.a, never fewer, and without o.a when the
    // revert returned 0; a writer that was not killed leaves no temporary
    // file; a later commit takes what the new context saw into the file and
    // tidies any temporary delta file a kill left.  Empty when so, else what is wrong.
    std::string check_revert(int status, bool killed) {
        if (status == 40)
            return "writer setup failed";
        std::string stray = temporary_in(savedir) + temporary_in(confdir);
        if (!killed && !stray.empty())
            return "the writer left the temporary file " + stray;
        View all = seen();
        if (!all.loaded)
            return "package does not load";
        if (all.b != "2" || all.entries != 1 || all.rule != "2")
            return "a saved change that was not reverted is lost (o.b " + all.b + ", entries " +
                   std::to_string(all.entries) + ", @rule[0].n " + all.rule + ")";
        if (all.a != "1" && all.a != "-")
            return "o.a reads " + all.a;
        if (!killed && status == 0 && all.a != "-")
            return "the revert returned 0 and o.a is still saved";
        int again = commit_again();
        if (again != UCI_OK)
            return "later commit returned " + std::to_string(again);
        View after = in_file();
        if (after.a != all.a || after.b != all.b || after.entries != all.entries ||
            after.rule != all.rule)
            return "the later commit did not take what a new context saw into the file";
        // (One of the base record's, beside the config file, goes with the
        // next save that writes that record.)
        stray = temporary_in(savedir);
        if (!stray.empty())
            return "the temporary file " + stray + " is left after a later commit";
        return "";
    }

    // Right after the writer: the other writer takes the entry out, and
    // another program appends the line that saves it to the delta file
    // before any writer here opened that file.  Then it must be seen once
    // and committed once.  Empty when so, else what is wrong.
    std::string appended_by_another_program() {
        if (edit_entry(dir / "other-save", false, true) != UCI_OK || in_file().entries != 0)
            return "the other writer could not take the entry out";
        FILE *f = fopen((savedir + "/" + kPackage).c_str(), "a");
        bool appended = f && fputs(kSavedLine, f) >= 0;
        if (!f || fclose(f) != 0 || !appended)
            return "another program could not append the entry";
        if (seen().entries != 1)
            return "the entry another program appended is not seen";
        if (commit_again() != UCI_OK || in_file().entries != 1)
            return "the entry another program appended did not reach the file";
        return "";
    }

    // Runs the writer on ROAD once per call of CALLS from FIRST on, every
    // STEP-th, that call injected with SIGKILL and then with EIO, and checks
    // the state (first with appended_by_another_program when APPENDED);
    // reports each inconsistency (the first 20).  How many there were.
    int sweep(const std::vector<Call> &calls, size_t first, size_t step, const char *road,
              bool appended) {
        bool saved = strcmp(road, "unsaved") != 0;
        bool revert = strcmp(road, "revert") == 0;
        int failures = 0;
        for (const char *how : {"signal=KILL", "error=EIO"}) {
            for (size_t i = first; i < calls.size(); i += step) {
                const Call &c = calls[i];
                // Linux frees the descriptor whatever close returns; an
                // injected failure would keep it, and its lock, as no real
                // one does.
                bool kill = strcmp(how, "signal=KILL") == 0;
                if (!kill && c.name == "close")
                    continue;
                reset();
                std::string inject =
                    "inject=" + c.name + ":" + how + ":when=" + std::to_string(c.ordinal);
                int status =
                    run_traced(strace, {"-o", "/dev/null", "-e", inject}, confdir, savedir, road);
                std::string fault = !kill && status >= 128 ? "writer hung or died"
                                    : appended             ? appended_by_another_program()
                                                           : "";
                if (fault.empty())
                    fault = revert ? check_revert(status, kill || status == kSanitizerDied)
                                   : check(status, saved);
                if (!fault.empty() && ++failures <= 20)
                    ADD_FAILURE() << inject << " (call " << i << ", status " << status
                                  << "): " << fault;
            }
        }
        return failures;
    }

    // The writer's calls on ROAD, listed by a traced run that is checked
    // too; empty (with the test failed or skipped) when they cannot be.
    std::vector<Call> list_calls(const char *road) {
        reset();
        std::string log = dir / "trace.log";
        if (run_traced(strace, {"-o", log}, confdir, savedir, road) != 0) {
            skipped = strace + " cannot trace the writer here";
            return {};
        }
        std::vector<Call> calls = calls_after_marker(read_file(log));
        EXPECT_GT(calls.size(), 10u) << "the log lists too few calls";
        EXPECT_EQ(strcmp(road, "revert") == 0 ? check_revert(0, false) : check(0), "");
        return calls.size() > 10 ? calls : std::vector<Call>{};
    }

    std::string skipped;
};

TEST_F(SyscallSweep, EveryCallKilledOrFailing) {
    if (strace.empty())
        GTEST_SKIP() << "strace not found on PATH";
    long step = setting("ROVA_RELIAB_SWEEP_STEP", 2);
    for (const char *road : {"engine", "rova", "unsaved"}) {
        SCOPED_TRACE(road);
        std::vector<Call> calls = list_calls(road);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        int failures = sweep(calls, 0, (size_t)step, road, false);
        printf("%s: %zu calls, each killed and failed with EIO; %d inconsistent\n", road,
               calls.size(), failures);
    }
}

// A kill between the commit's rename and the end of its cleanup leaves an
// entry in the commit record: every one of these calls is interrupted, and
// another program appends the entry again before the usual checks.
TEST_F(SyscallSweep, EveryCallAfterTheRenameKilledOrFailing) {
    if (strace.empty())
        GTEST_SKIP() << "strace not found on PATH";
    for (const char *road : {"engine", "rova", "unsaved"}) {
        SCOPED_TRACE(road);
        std::vector<Call> calls = list_calls(road);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        size_t rename = config_rename(calls);
        ASSERT_LT(rename, calls.size()) << "no rename over the config file in the log";
        int failures = sweep(calls, rename + 1, 1, road, true);
        printf("%s: the %zu calls after the rename, each killed and failed with EIO; %d "
               "inconsistent\n",
               road, calls.size() - rename - 1, failures);
    }
}

// A revert of one option rewrites the delta file without its lines: a
// kill or a failure at any call must leave the other saved changes.
TEST_F(SyscallSweep, PartialRevertKilledOrFailingAtEveryCall) {
    if (strace.empty())
        GTEST_SKIP() << "strace not found on PATH";
    std::vector<Call> calls = list_calls("revert");
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    int failures = sweep(calls, 0, 1, "revert", false);
    printf("revert: %zu calls, each killed and failed with EIO; %d inconsistent\n", calls.size(),
           failures);
}

} // namespace
