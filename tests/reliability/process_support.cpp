/*
 * Coordinates forked test processes over pipes and looks for files that commits leave behind. A
 * gate releases waiting children by offering one byte for each, and must be constructed before
 * they are forked, since they use its inherited descriptors. A reader forks a child that checks a
 * file until a stop byte arrives, then sends its counts and first fault back as text, which the
 * parent parses and combines with the exit status. A pipe that cannot be created aborts the
 * program, while an unreadable file only counts as a fault.
 */
#include "process_support.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <rova.h>

#include "child_process.h"
#include "files.h"

namespace reliab {

long setting(const char *name, long fallback) {
    const char *text = getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "12" gives 12, while "12x", "0" and
    // "-3" give the fallback.
    return *end == '\0' && n > 0 ? n : fallback;
}

Gate::Gate() {
    if (pipe(fds_) != 0) {
        perror("pipe");
        abort();
    }
}

Gate::~Gate() {
    if (fds_[0] >= 0)
        close(fds_[0]);
    if (fds_[1] >= 0)
        close(fds_[1]);
}

void Gate::wait() {
    char c;
    while (read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
}

// One byte per child: a write end that another child inherited cannot
// hold the gate shut.
void Gate::open(int children) {
    for (int i = 0; i < children; i++) {
        while (write(fds_[1], "x", 1) < 0 && errno == EINTR) {
        }
    }
}

Reader::Reader(const std::string &path, std::function<std::string(const std::string &)> check) {
    int stop_pipe[2], result_pipe[2];
    if (pipe(stop_pipe) != 0 || pipe(result_pipe) != 0) {
        perror("pipe");
        abort();
    }
    pid_ = test_support::start_child([&]() {
        close(stop_pipe[1]);
        close(result_pipe[0]);
        long reads = 0, faults = 0;
        std::string first;
        // Stops at the byte stop() writes: other children hold copies of
        // the write end, so its closing would come too late.
        struct pollfd stop = {stop_pipe[0], POLLIN, 0};
        // The body runs before the first poll, so even a reader stopped at once has checked the
        // file one time.
        do {
            std::string content;
            std::string fault =
                test_support::read_file(path, &content) ? check(content) : "cannot read " + path;
            ++reads;
            if (!fault.empty() && faults++ == 0)
                first = fault;
        } while (poll(&stop, 1, 0) == 0);
        std::string report = std::to_string(reads) + " " + std::to_string(faults) + " " + first;
        bool sent = write(result_pipe[1], report.data(), report.size()) ==
                    static_cast<ssize_t>(report.size());
        return sent ? 0 : 1;
    });
    close(stop_pipe[0]);
    // While the parent held this write end, the read loop in stop() would never see end of file.
    close(result_pipe[1]);
    stop_fd_ = stop_pipe[1];
    result_fd_ = result_pipe[0];
}

Reader::~Reader() {
    if (pid_ > 0)
        stop();
}

Reader::Result Reader::stop() {
    Result r;
    while (write(stop_fd_, "s", 1) < 0 && errno == EINTR) {
    }
    close(stop_fd_);
    std::string report;
    char buf[4096];
    ssize_t n;
    // Drains the pipe before waiting: a child blocked on writing a report larger than the pipe
    // holds could not exit.
    while ((n = read(result_fd_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            report.append(buf, static_cast<size_t>(n));
    }
    close(result_fd_);
    r.exited_cleanly = test_support::wait_child(pid_) == 0;
    pid_ = -1;
    char *end = nullptr;
    // "120 2 cannot read f" gives 120 reads, 2 faults and the text after the second space. An
    // empty report leaves both counts zero.
    r.reads = strtol(report.c_str(), &end, 10);
    r.faults = strtol(end, &end, 10);
    if (*end == ' ')
        r.first_fault = end + 1;
    return r;
}

uci_context *open_rova_context(const std::string &confdir, const std::string &savedir) {
    uci_context *ctx = uci_init();
    if (uci_set_confdir(ctx, confdir.c_str()) != 0 || uci_set_savedir(ctx, savedir.c_str()) != 0) {
        fprintf(stderr, "cannot point a context at %s\n", confdir.c_str());
        abort();
    }
    return ctx;
}

std::string temporaries_of(const std::string &dir, const std::string &file) {
    // The commit record (".FILE.uci-commit") is no temporary: a kill can
    // leave an entry of it behind, which only ever matches its own lines.
    std::string prefix = "." + file + ".uci-", record = prefix + "commit", found;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            // For file "net", ".net.uci-a1" is listed and ".net.uci-commit" is not.
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && e->d_name != record)
                found += (found.empty() ? "" : " ") + std::string(e->d_name);
        }
        closedir(d);
    }
    return found;
}

} // namespace reliab
