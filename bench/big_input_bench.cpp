// Memory and time of loading, and of committing one change to, a config
// file that is big (many sections) or has one very long line, at sizes
// that double, so that growth can be read off: time and peak memory should
// grow linearly and memory stay a small multiple of the input.  Each size
// runs in a child process whose peak resident size is reset before the
// load and read afterwards.
//
//   big_input_bench [FILE_MB [LINE_MB]]   (defaults 100 and 10: the
//                                          largest sizes; four halvings each)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <uci.h>

#include "scratch_dir.h"

namespace {

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A "Vm...:  N kB" field of /proc/self/status, in bytes.
long status_bytes(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    size_t n = strlen(field);
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            kb = strtol(line + n + 1, nullptr, 10);
    }
    if (f)
        fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

void write_or_die(FILE *f, const std::string &s) {
    if (fwrite(s.data(), 1, s.size(), f) != s.size()) {
        perror("write");
        exit(1);
    }
}

// Sections of about 100 bytes up to BYTES; the last section is s<N-1>.
long write_big_file(const std::string &path, long bytes) {
    FILE *f = fopen(path.c_str(), "w");
    long written = 0, n = 0;
    while (f && written < bytes) {
        std::string s = "\nconfig item 's" + std::to_string(n) + "'\n\toption v '" +
                        std::to_string(n) + "'\n\toption pad '" + std::string(40, 'p') + "'\n";
        write_or_die(f, s);
        written += long(s.size());
        n++;
    }
    if (!f || fclose(f) != 0)
        exit(1);
    return n;
}

void write_long_line(const std::string &path, long bytes) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        exit(1);
    write_or_die(f, "\nconfig item 's0'\n\toption v '");
    std::string chunk(1 << 16, 'x');
    for (long left = bytes; left > 0; left -= long(chunk.size()))
        write_or_die(f, left >= long(chunk.size()) ? chunk : chunk.substr(0, size_t(left)));
    write_or_die(f, "'\n");
    if (fclose(f) != 0)
        exit(1);
}

struct figures {
    double load_s, commit_s;
    long load_peak_bytes, commit_peak_bytes;
    int load_rc, commit_rc;
};

// In a child: load PACKAGE, change s<LAST>.v, commit.
figures measure(const test_support::ScratchDir &dir, const char *package, long last) {
    int fds[2];
    if (pipe(fds) != 0)
        exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        figures r = {};
        uci_context *ctx = uci_alloc_context();
        uci_set_confdir(ctx, dir.confdir().c_str());
        uci_set_savedir(ctx, dir.savedir().c_str());
        int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (clear >= 0) {
            (void)!write(clear, "5", 1); // resets the peak resident size
            close(clear);
        }
        long base = status_bytes("VmRSS");
        uci_package *p = nullptr;
        double t0 = now();
        r.load_rc = uci_load(ctx, package, &p);
        r.load_s = now() - t0;
        r.load_peak_bytes = status_bytes("VmHWM") - base;
        // Appended rather than "s" + ...: GCC 12 warns falsely on that form.
        std::string section = "s";
        section += std::to_string(last);
        uci_ptr ptr = {};
        ptr.p = p;
        ptr.section = section.c_str();
        ptr.option = "v";
        ptr.value = "changed";
        t0 = now();
        r.commit_rc = r.load_rc ? -1 : uci_set(ctx, &ptr);
        if (r.commit_rc == 0)
            r.commit_rc = uci_commit(ctx, &p, false);
        r.commit_s = now() - t0;
        r.commit_peak_bytes = status_bytes("VmHWM") - base;
        uci_free_context(ctx);
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    figures r = {};
    if (read(fds[0], &r, sizeof r) != sizeof r)
        r.load_rc = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

// Peak memory is counted from just before the load, as a multiple of
// the file's size.
void report(const char *what, double mb, const test_support::ScratchDir &dir, const char *package,
            long last) {
    struct stat st;
    double size = stat(dir.conf_path(package).c_str(), &st) == 0 ? double(st.st_size) : 1;
    figures r = measure(dir, package, last);
    printf("%-9s %7.2f MiB: load %7.3f s (%5.1f MiB/s, rc %d), peak %7.1f MiB = %5.2f x; "
           "set+commit %7.3f s (rc %d), peak %7.1f MiB = %5.2f x\n",
           what, mb, r.load_s, mb / r.load_s, r.load_rc, double(r.load_peak_bytes) / 1048576.0,
           double(r.load_peak_bytes) / size, r.commit_s, r.commit_rc,
           double(r.commit_peak_bytes) / 1048576.0, double(r.commit_peak_bytes) / size);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    double file_mb = argc > 1 ? atof(argv[1]) : 100;
    double line_mb = argc > 2 ? atof(argv[2]) : 10;
    test_support::ScratchDir dir("big-input");
    for (double mb = file_mb / 8; mb <= file_mb * 1.001; mb *= 2) {
        long sections = write_big_file(dir.conf_path("big"), long(mb * 1048576));
        report("big file", mb, dir, "big", sections - 1);
    }
    for (double mb = line_mb / 8; mb <= line_mb * 1.001; mb *= 2) {
        write_long_line(dir.conf_path("long"), long(mb * 1048576));
        report("long line", mb, dir, "long", 0);
    }
    return 0;
}
