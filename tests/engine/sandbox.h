// A private configuration and save directory per test, and a context
// pointed at them.
#pragma once

#include <functional>
#include <string>

#include <uci.h>

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // A context using this sandbox's directories (no secondary directory).
    uci_context *context();

    void write(const std::string &name, const std::string &content) const;
    std::string conf_path(const std::string &name) const { return conf + "/" + name; }

    std::string root, conf, save;

  private:
    uci_context *ctx_ = nullptr;
};

// uci_get_errorstr of the context's current error, without a prefix.
std::string error_string(uci_context *ctx, const char *prefix = nullptr);

// Imports TEXT as package NAME into CTX; returns the result code. With OUT
// pointing at a package and SINGLE set, TEXT is merged into that package.
int import_text(uci_context *ctx, const char *name, const std::string &text,
                uci_package **out = nullptr, bool single = true);

// The export of P as text.
std::string export_text(uci_context *ctx, uci_package *p, bool header = false);

// The whole content of the file at PATH ("" when it cannot be read).
std::string read_file(const std::string &path);

// Runs BODY in a child process that is killed after thirty seconds, so that a
// hang shows as a failure instead of stopping the test run.  Returns BODY's
// result (0..255), or 1000 + the signal that ended the child.
int run_bounded(const std::function<int()> &body);
