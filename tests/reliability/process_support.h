/*
 * Helpers for the tests that use real processes (forked with
 * test_support's child_process.h): counts that a heavy run raises through
 * the environment, a gate that starts children together, and reader
 * processes that check a file over and over while others write it.
 */
#ifndef ROVA_RELIABILITY_PROCESS_SUPPORT_H
#define ROVA_RELIABILITY_PROCESS_SUPPORT_H

#include <sys/types.h>

#include <functional>
#include <string>

#include <uci.h>

namespace reliab {

// The positive integer in environment variable NAME, else FALLBACK.
long setting(const char *name, long fallback);

// Children wait on a gate until it opens, so that they start together.
class Gate {
  public:
    Gate();
    ~Gate();
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    void wait();             // in a child
    void open(int children); // in the parent: lets that many through
  private:
    int fds_[2];
};

// A process that reads PATH in a loop and hands each content to CHECK,
// which returns an empty string or what is wrong, until stop().
class Reader {
  public:
    Reader(const std::string &path, std::function<std::string(const std::string &)> check);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    struct Result {
        long reads = 0;
        long faults = 0;
        std::string first_fault;
        bool exited_cleanly = false;
    };
    Result stop();

  private:
    pid_t pid_ = -1;
    int stop_fd_ = -1;
    int result_fd_ = -1;
};

// A librova context (uci_init) using confdir and savedir.
uci_context *open_rova_context(const std::string &confdir, const std::string &savedir);

// Names of the commit temporaries of FILE left in DIR (not its commit
// record, which a kill may leave).
std::string temporaries_of(const std::string &dir, const std::string &file);

} // namespace reliab

#endif
