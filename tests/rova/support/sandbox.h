// A scratch directory for one test, contexts that use it, and helpers to
// look at what libuci holds.
#ifndef ROVA_TEST_SANDBOX_H
#define ROVA_TEST_SANDBOX_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rova.h"
#include "test_sandbox.h"

namespace rova_test {

struct ContextDeleter {
    void operator()(uci_context *ctx) const { uci_cleanup(ctx); }
};
using Context = std::unique_ptr<uci_context, ContextDeleter>;

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
// A string returned by a read, released with free.
using Text = std::unique_ptr<char, FreeDeleter>;

// Takes a string returned by a read: its text, or nullopt for NULL.
std::optional<std::string> take(char *s);

// The tests' sandbox (test_sandbox.h) with librova's fixtures and
// contexts that the test owns.
class Sandbox : public test_support::Sandbox {
  public:
    Sandbox() : test_support::Sandbox("rova-test") {}

    // Copies tests/rova/fixtures/<fixture> into the configuration directory.
    void install(const std::string &fixture) const;

    // A new context reading and saving in this sandbox only.
    Context open() const;
};

// Resolves package.section.option by names with uci_lookup_ptr, as a
// caller of libuci would; fails the test when it does not resolve.
uci_ptr resolve(uci_context *ctx, const char *package, const char *section,
                const char *option = nullptr);

// Whether the context has loaded the package.
bool is_loaded(uci_context *ctx, const char *package);

// Rearranges a loaded list option's entries by hand, with entries whose
// name is NULL among them, and puts the original entries back when it
// goes out of scope.
class ListArrangement {
  public:
    ListArrangement(uci_context *ctx, const char *package, const char *section, const char *option);
    ~ListArrangement();
    ListArrangement(const ListArrangement &) = delete;
    ListArrangement &operator=(const ListArrangement &) = delete;

    // Each character of layout places one entry: a digit n the n-th
    // original entry (from 0), '-' a new entry whose name is NULL.
    void arrange(std::string_view layout);

  private:
    void link(const std::vector<uci_element *> &entries);

    uci_list *head_;
    std::vector<uci_element *> original_;
    std::vector<std::unique_ptr<uci_element>> nameless_;
};

} // namespace rova_test

#endif
