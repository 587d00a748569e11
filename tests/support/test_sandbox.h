// The sandbox of one test: a scratch directory (scratch_dir.h), the
// configuration files written into it, and a context pointed at it
// (open_context.h), released with the sandbox.  Header only, like
// open_context.h: the program links the libuci it tests.
#ifndef ROVA_TEST_SUPPORT_TEST_SANDBOX_H
#define ROVA_TEST_SUPPORT_TEST_SANDBOX_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include <uci.h>

#include "files.h"
#include "open_context.h"
#include "scratch_dir.h"

namespace test_support {

// Under /tmp whatever $TMPDIR says: the system log tests bind sockets in
// it, whose paths must stay short.
class Sandbox : public ScratchDir {
  public:
    explicit Sandbox(const char *tag = "uci-test") : ScratchDir(tag, "/tmp") {}
    ~Sandbox() {
        if (ctx_)
            uci_free_context(ctx_);
    }

    // The sandbox's own context, opened on first use.
    uci_context *context() {
        if (!ctx_)
            ctx_ = open_context(confdir(), savedir());
        return ctx_;
    }

    // Writes NAME in the configuration directory, and reads it back ("" when
    // it cannot be read).
    void write(const std::string &name, std::string_view text) const {
        write_or_abort(conf_path(name), text);
    }
    std::string read(const std::string &name) const { return read_file(conf_path(name)); }

    // Writes NAME under the sandbox, outside the configuration directory;
    // returns its absolute path.
    std::string write_outside(const std::string &name, std::string_view text) const {
        std::string path = *this / name;
        write_or_abort(path, text);
        return path;
    }

  private:
    // A file the test starts from that cannot be written leaves nothing
    // to test.
    static void write_or_abort(const std::string &path, std::string_view text) {
        if (!write_file(path, text)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            abort();
        }
    }

    uci_context *ctx_ = nullptr;
};

} // namespace test_support

#endif
