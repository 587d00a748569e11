// What a piece of code writes to standard output and standard error.
#ifndef ROVA_TEST_OUTPUT_H
#define ROVA_TEST_OUTPUT_H

#include <functional>
#include <string>

namespace rova_test {

struct Output {
    std::string out;
    std::string err;
    bool empty() const { return out.empty() && err.empty(); }
};

// Runs f with file descriptors 1 and 2 sent to files, and returns what
// reached them.
Output capture_output(const std::function<void()> &f);

// A printed error message without the line ends after it.  The engine
// prints exactly one, which is checked; a real libuci keeps every line end
// it printed and prints them all again with the next message.
std::string message_text(const std::string &printed);

} // namespace rova_test

#endif
