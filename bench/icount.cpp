// Repeats one operation a given number of times, for instruction counting
// under an emulator or valgrind, where elapsed time means little.  The
// counting script runs every scenario twice, with N repetitions and with 0,
// and divides the difference by N: setup (writing the package, loading it
// where the scenario needs it) cancels out.
//
//   icount SCENARIO REPETITIONS
//
// SCENARIO is one of load/SIZE, lookup/SIZE (every option of the package per
// repetition), extended_last/SIZE, extended_middle/SIZE,
// count_sections/SIZE, set/SIZE, commit/SIZE, set1000_commit/SIZE (1,000
// sets then a commit), rova/CASE or raw/CASE (the
// entry point cases of entry_points.cpp), router/load (the four packages
// of router.h), router/reads (its twelve reads), router/host250,
// router/set_commit, or "list" to print them all.
#include "entry_points.h"
#include "keep.h"
#include "raw_ops.h"
#include "router.h"
#include "scaling.h"

#include <rova.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::ScalingPackage;

int usage() {
    std::fprintf(stderr, "usage: icount SCENARIO REPETITIONS | icount list\n");
    return 2;
}

// Ends the run on failure, so callers use the result unchecked. The package belongs to ctx and
// goes away with uci_unload or with the context.
uci_package *load_or_die(uci_context *ctx, const ScalingPackage &p) {
    uci_package *pkg = nullptr;
    if (uci_load(ctx, p.name.c_str(), &pkg) != 0 || !pkg)
        bench::fail("cannot load " + p.name);
    return pkg;
}

// Sets the option, or stops the run.
void set_option(uci_context *ctx, const char *package, const char *section, const char *option,
                const char *value) {
    if (raw::set_option(ctx, package, section, option, value) != 0)
        bench::fail("uci_set failed");
}

// Setup here runs even with zero repetitions, which is what lets the counting script subtract it.
// Only "load" returns before the package is loaded; the other scenarios share one loaded package,
// and an unknown name is rejected after that setup.
int run_scaling(const std::string &what, int size, long reps) {
    const ScalingPackage &p = bench::scaling_package(size);
    uci_context *ctx = bench::scaling_workspace().new_context();
    if (what == "load") {
        // Each repetition is a load and its unload, so the figure covers both and the context does
        // not grow from one repetition to the next.
        for (long r = 0; r < reps; ++r)
            uci_unload(ctx, load_or_die(ctx, p));
        uci_free_context(ctx);
        return 0;
    }
    uci_package *pkg = load_or_die(ctx, p);
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    if (what == "lookup") {
        for (long r = 0; r < reps; ++r)
            if (bench::lookup_every_option(ctx, p, names) != names.size())
                bench::fail("lookup failed");
    } else if (what == "extended_last" || what == "extended_middle") {
        // Interface sections are the even-numbered ones, so index (sections + 1) / 4 falls in
        // their middle. With 1,000 sections there are 500 of them, and index 250 is s500, while -1
        // picks s998.
        std::string path =
            p.name + (what == "extended_last"
                          ? std::string(".@interface[-1].ifname")
                          : ".@interface[" + std::to_string((p.sections + 1) / 4) + "].ifname");
        std::vector<char> buf(path.size() + 1);
        for (long r = 0; r < reps; ++r) {
            // uci_lookup_ptr splits the string it is given in place, so every repetition needs a
            // fresh copy, terminator included. A lookup can also succeed without finding the
            // option, hence the separate test of ptr.o.
            memcpy(buf.data(), path.c_str(), buf.size());
            uci_ptr ptr{};
            if (uci_lookup_ptr(ctx, &ptr, buf.data(), true) != 0 || !ptr.o)
                bench::fail("extended lookup failed: " + path);
        }
    } else if (what == "count_sections") {
        for (long r = 0; r < reps; ++r)
            bench::keep(rova_count_sections(pkg, "interface"));
    } else if (what == "set") {
        // Walks the names in file order and switches the value after each full pass, so a set
        // never repeats the value already stored. With 8,000 names, repetitions 0 to 7,999 write
        // "changed-bb" and the next 8,000 write "changed-a". Nothing is committed, so the changes
        // stay pending in the context.
        for (long r = 0; r < reps; ++r) {
            const bench::NamePair &n = names[static_cast<std::size_t>(r) % names.size()];
            set_option(ctx, p.name.c_str(), n.section.c_str(), n.option,
                       (r / static_cast<long>(names.size())) & 1 ? "changed-a" : "changed-bb");
        }
    } else if (what == "commit") {
        for (long r = 0; r < reps; ++r) {
            // Alternating the value gives each commit a real change to write. The set is counted
            // together with the commit.
            set_option(ctx, p.name.c_str(), "s0", "descr", (r & 1) ? "changed-a" : "changed-bb");
            // The package is passed by address because a commit may replace it and store the new
            // pointer in pkg.
            if (uci_commit(ctx, &pkg, false) != 0)
                bench::fail("commit failed");
        }
    } else if (what == "set1000_commit") {
        // 1,000 sets spread over the package, then one commit: the sets
        // are counted with it.
        std::size_t stride = names.size() > 1000 ? names.size() / 1000 : 1;
        // With 1,000 sections there are 8,000 names and the stride is 8, so the sets touch the
        // first option of each section once. With 100 sections the stride is 1 and the modulo
        // wraps, setting the first 200 names a second time. The value changes only between
        // repetitions.
        for (long r = 0; r < reps; ++r) {
            for (std::size_t k = 0; k < 1000; ++k) {
                const bench::NamePair &n = names[(k * stride) % names.size()];
                set_option(ctx, p.name.c_str(), n.section.c_str(), n.option,
                           (r & 1) ? "changed-a" : "changed-bb");
            }
            if (uci_commit(ctx, &pkg, false) != 0)
                bench::fail("commit failed");
        }
    } else {
        uci_free_context(ctx);
        return usage();
    }
    uci_free_context(ctx);
    return 0;
}

// Runs one side of the case whose name matches exactly. Any side other than "rova" means raw, so
// main must pass only those two words.
int run_entry(const std::string &side, const std::string &name, long reps) {
    for (const bench::EntryCase &c : bench::entry_cases()) {
        if (name != c.name)
            continue;
        bench::CaseOp op = side == "rova" ? c.rova : c.raw;
        bench::ComparisonEnv env;
        // The error must be in the context before the loop, since printing cases report the last
        // error. Standard error is silenced only after this, so a setup failure can still be seen.
        if (c.kind == bench::CaseKind::prints)
            bench::prepare_error(env);
        bench::QuietStderr quiet(c.kind == bench::CaseKind::prints);
        for (long r = 0; r < reps; ++r) {
            int i = static_cast<int>(r % bench::kComparisonSections);
            // A write case uses each section once per loaded package. i returns to 0 at repetition
            // 1,000, and the reload happens there before the operation; the test on r skips it at
            // the start, when the package is fresh. Up to 1,000 repetitions therefore include no
            // reload.
            if (c.kind == bench::CaseKind::write && r && i == 0)
                env.reload();
            if (c.kind == bench::CaseKind::commit)
                bench::prepare_commit(env, i);
            op(env, i);
        }
        return 0;
    }
    return usage();
}

// As in run_scaling, "load" counts loading and unloading as a pair, while the other scenarios load
// the packages once as setup and work on them repeatedly.
int run_router(const std::string &what, long reps) {
    uci_context *ctx = bench::router_context();
    if (what == "load") {
        for (long r = 0; r < reps; ++r) {
            bench::router_load(ctx);
            bench::router_unload(ctx);
        }
        uci_free_context(ctx);
        return 0;
    }
    bench::router_load(ctx);
    if (what == "reads") {
        for (long r = 0; r < reps; ++r)
            bench::router_reads(ctx);
    } else if (what == "host250") {
        for (long r = 0; r < reps; ++r)
            bench::router_read_host250(ctx);
    } else if (what == "set_commit") {
        for (long r = 0; r < reps; ++r)
            bench::router_set_commit(ctx, static_cast<int>(r));
    } else {
        uci_free_context(ctx);
        return usage();
    }
    uci_free_context(ctx);
    return 0;
}

} // namespace

// Names printed by "list" can be passed back unchanged as SCENARIO. Results are the exit status: 0
// after a completed run, 2 for bad usage or a failed setup.
int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        for (const char *s : {"load", "lookup", "extended_last", "extended_middle",
                              "count_sections", "set", "commit", "set1000_commit"})
            for (int n : bench::kScalingSizes)
                std::printf("%s/%d\n", s, n);
        for (const bench::EntryCase &c : bench::entry_cases())
            std::printf("rova/%s\nraw/%s\n", c.name, c.name);
        for (const char *s : {"load", "reads", "host250", "set_commit"})
            std::printf("router/%s\n", s);
        return 0;
    }
    if (argc != 3)
        return usage();
    std::string scenario = argv[1];
    // Text that does not start with a number reads as 0, which is a valid setup-only run; only
    // negative counts are refused.
    long reps = std::strtol(argv[2], nullptr, 10);
    std::size_t slash = scenario.find('/');
    if (slash == std::string::npos || reps < 0)
        return usage();
    // Splits at the first slash only, so a case name that itself contains slashes reaches
    // run_entry whole.
    std::string what = scenario.substr(0, slash), arg = scenario.substr(slash + 1);
    if (what == "rova" || what == "raw")
        return run_entry(what, arg, reps);
    if (what == "router")
        return run_router(arg, reps);
    // Every other prefix is taken as a scaling scenario, and run_scaling decides whether it
    // exists.
    return run_scaling(what, std::atoi(arg.c_str()), reps);
}
