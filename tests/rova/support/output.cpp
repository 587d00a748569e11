/*
 * Points file descriptors 1 and 2 at temporary files while a callback runs, then reads the files
 * back as strings; captured messages can then be stripped of their line ends. Working on
 * descriptors also catches output that bypasses stdio. Flushing before the swap keeps earlier
 * buffered text out of the capture, and flushing after the callback gets its own text in.
 */
#include "output.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backend.h"

namespace rova_test {
namespace {

class Redirect {
  public:
    explicit Redirect(int fd) : fd_(fd), saved_(dup(fd)), file_(tmpfile()) {
        if (saved_ < 0 || !file_ || dup2(fileno(file_), fd_) < 0)
            abort();
    }
    ~Redirect() {
        if (file_)
            fclose(file_);
        if (saved_ >= 0)
            close(saved_);
    }
    std::string finish() {
        dup2(saved_, fd_);
        std::string text;
        // Writes through fd_ moved the offset that file_ shares, so reading has to restart at the
        // beginning.
        rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        return text;
    }

  private:
    int fd_, saved_;
    FILE *file_;
};

} // namespace

Output capture_output(const std::function<void()> &f) {
    fflush(stdout);
    fflush(stderr);
    Redirect out(1), err(2);
    f();
    fflush(stdout);
    fflush(stderr);
    Output result;
    result.out = out.finish();
    result.err = err.finish();
    return result;
}

std::string message_text(const std::string &printed) {
    if (printed.empty() || printed.back() != '\n')
        ADD_FAILURE() << "a message without a line end: " << printed;
    size_t end = printed.find_last_not_of('\n');
    // "a\n\n" gives end 0 and text "a"; only line ends, or nothing, gives npos and "".
    std::string text = printed.substr(0, end == std::string::npos ? 0 : end + 1);
    if (!on_reference_libuci && printed != text + "\n")
        ADD_FAILURE() << "not one line: " << printed;
    return text;
}

} // namespace rova_test
