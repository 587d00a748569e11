// What a commit costs next to the load of the same package: peak RSS and
// user-space instructions (perf counters), each case in a fresh process.
//
//   commit_cost [SECTIONS...]   (default 1000 10000 50000; 8 options each)
//   commit_cost --case CASE SECTIONS   (one case, for callgrind)
//
// Cases: "load" loads the package; "commit" loads it, sets one option and
// commits (the file is still the one loaded: no second read); "merge" does
// the same after another writer has rewritten the file (it is read again
// and the change merged); "saved" commits a change that another context
// saved before the load (the load applied it); "load-anon" and
// "merge-anon" do the same as "load" and "merge" on a package of anonymous
// sections, of which the other writer deletes the first, so that every
// generated name after it moves; in "merge-anon-del" the caller deletes the
// first instead, and the other writer changes the last section, so that
// the merged sections after it take new names.  Instructions count the
// commit call alone (the load call for "load"); RSS is the process's peak
// (compared with the load's), and how far it rose from the peak before the
// load.  Where perf counters are not
// available, run one case under callgrind with --toggle-collect=uci_commit
// (or uci_load) instead.
#include <uci.h>

#include <linux/perf_event.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

constexpr char kPackage[] = "bench";

long peak_kb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A counter of this process's user-space instructions, or -1.
int open_counter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
}

struct Counter {
    int fd = open_counter();
    void start() {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    long long stop() {
        long long n = -1;
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
            if (read(fd, &n, sizeof n) != sizeof n)
                n = -1;
        }
        return n;
    }
};

// SECTIONS sections of 8 options, named or ANONYMOUS, from section FROM
// on; the last value is MARK.
void write_package(const std::string &path, int sections, const char *mark = "last",
                   bool anonymous = false, int from = 0) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        exit(2);
    for (int s = from; s < sections; s++) {
        if (anonymous)
            fprintf(f, "config item\n");
        else
            fprintf(f, "config item 's%d'\n", s);
        for (int o = 0; o < 8; o++)
            fprintf(f, "\toption opt%d 'value-%d-%d'\n", o, s, o);
    }
    fprintf(f, "config item 'mark'\n\toption v '%s'\n", mark);
    fclose(f);
}

uci_context *context(const std::string &dir) {
    uci_context *ctx = uci_alloc_context();
    uci_set_confdir(ctx, (dir + "/config").c_str());
    uci_set_savedir(ctx, (dir + "/save").c_str());
    return ctx;
}

int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), const char *text) {
    std::string t = text;
    uci_ptr ptr{};
    int rc = uci_lookup_ptr(ctx, &ptr, t.data(), true);
    return rc != UCI_OK ? rc : op(ctx, &ptr);
}

struct Result {
    long base_kb, peak_kb;
    long long instructions;
    int rc;
};

// Runs case WHAT in this process.
Result run_here(const std::string &dir, const std::string &what, int sections) {
    Result r{};
    Counter counter;
    uci_context *ctx = context(dir);
    uci_package *p = nullptr;
    if (what == "saved") {
        // Saved by another process before the load, as a command line
        // tool does.
        uci_context *other = context(dir);
        uci_package *q = nullptr;
        r.rc = uci_load(other, kPackage, &q);
        if (r.rc == UCI_OK)
            r.rc = change(other, uci_set, "bench.s1.opt1=changed");
        if (r.rc == UCI_OK)
            r.rc = uci_save(other, q);
        uci_free_context(other);
    }
    r.base_kb = peak_kb();
    counter.start();
    if (r.rc == UCI_OK)
        r.rc = uci_load(ctx, kPackage, &p);
    long long load_instructions = counter.stop();
    bool anonymous = what.find("-anon") != std::string::npos;
    if (r.rc == UCI_OK && what.compare(0, 4, "load") != 0) {
        if (what == "merge-anon-del")
            r.rc = change(ctx, uci_delete, "bench.@item[0]");
        else if (what != "saved")
            r.rc = change(ctx, uci_set,
                          anonymous ? "bench.@item[1].opt1=changed" : "bench.s1.opt1=changed");
        if (r.rc == UCI_OK && what == "merge-anon-del")
            write_package(dir + "/config/" + kPackage, sections, "other", true);
        if (r.rc == UCI_OK && what == "merge")
            write_package(dir + "/config/" + kPackage, sections, "other");
        if (r.rc == UCI_OK && what == "merge-anon")
            write_package(dir + "/config/" + kPackage, sections, "other", true, 1);
        counter.start();
        if (r.rc == UCI_OK)
            r.rc = uci_commit(ctx, &p, false);
        r.instructions = counter.stop();
    } else {
        r.instructions = load_instructions;
    }
    r.peak_kb = peak_kb();
    return r;
}

// Runs case WHAT in a child, which hands back its result through a pipe.
Result run_case(const std::string &dir, const std::string &what, int sections) {
    int fds[2];
    if (pipe(fds) != 0)
        exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = run_here(dir, what, sections);
        if (write(fds[1], &r, sizeof r) != sizeof r)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r{};
    if (read(fds[0], &r, sizeof r) != sizeof r)
        r.rc = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir = "/tmp/commit-cost-XXXXXX";
    if (!mkdtemp(dir.data()))
        return 2;
    mkdir((dir + "/config").c_str(), 0755);
    mkdir((dir + "/save").c_str(), 0700);
    if (argc == 4 && strcmp(argv[1], "--case") == 0) {
        // One case in this process, for an instruction counter outside it
        // (callgrind's --toggle-collect=uci_commit or =uci_load).
        write_package(dir + "/config/" + kPackage, atoi(argv[3]), "last",
                      strstr(argv[2], "-anon") != nullptr);
        Result r = run_here(dir, argv[2], atoi(argv[3]));
        std::string cleanup = "rm -rf '" + dir + "'";
        return r.rc == UCI_OK && system(cleanup.c_str()) == 0 ? 0 : 1;
    }
    const char *defaults[] = {"1000", "10000", "50000"};
    int n = argc > 1 ? argc - 1 : 3;
    printf("%8s %-10s %10s %10s %9s %14s %8s\n", "sections", "case", "peak KB", "above KB",
           "x load", "instructions", "x load");
    for (int i = 0; i < n; i++) {
        int sections = atoi(argc > 1 ? argv[i + 1] : defaults[i]);
        Result load{};
        for (const char *what :
             {"load", "commit", "merge", "saved", "load-anon", "merge-anon", "merge-anon-del"}) {
            bool anonymous = strstr(what, "-anon") != nullptr;
            write_package(dir + "/config/" + kPackage, sections, "last", anonymous);
            unlink((dir + "/save/" + kPackage).c_str());
            Result r = run_case(dir, what, sections);
            // Each case against the load of the same package.
            if (strncmp(what, "load", 4) == 0)
                load = r;
            double rss = (double)r.peak_kb / (double)load.peak_kb;
            double ins = load.instructions > 0 && r.instructions >= 0
                             ? (double)r.instructions / (double)load.instructions
                             : 0;
            printf("%8d %-10s %10ld %10ld %9.2f %14lld %8.2f%s\n", sections, what, r.peak_kb,
                   r.peak_kb - r.base_kb, rss, r.instructions, ins,
                   r.rc == UCI_OK ? "" : "  (failed)");
        }
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
