// Every librova entry point paired with the same work done by hand through
// the raw libuci interface (raw_ops.h), on one generated package: the
// entry/ cases of bench.cpp.
#ifndef BENCH_ENTRY_POINTS_H
#define BENCH_ENTRY_POINTS_H

#include "fixture.h"

#include <string>
#include <vector>

struct uci_context;
struct uci_package;

namespace bench {

inline constexpr const char *kComparisonPackage = "rovabenchcmp";
inline constexpr int kComparisonSections = 1000;

// A context with the comparison package loaded.  Writes cycle through the
// sections; reload() restores the package from its file.
class ComparisonEnv {
  public:
    ComparisonEnv();
    ~ComparisonEnv();
    ComparisonEnv(const ComparisonEnv &) = delete;
    ComparisonEnv &operator=(const ComparisonEnv &) = delete;

    uci_context *ctx() const { return ctx_; }
    uci_package *package() const { return package_; }
    const char *section(int i) const { return sections_[static_cast<std::size_t>(i)].c_str(); }
    void reload();

  private:
    static const Workspace &workspace();
    uci_context *ctx_;
    uci_package *package_ = nullptr;
    std::vector<std::string> sections_;
};

// How a case's operation is repeated.
enum class CaseKind {
    read,    // any number of times on one loaded package
    write,   // once per section, then the package is reloaded
    commit,  // one pending change set before each commit, outside the measure
    context, // creates and releases a context; needs no package
    prints,  // prints the context's last error: run with stderr silenced
};

using CaseOp = void (*)(ComparisonEnv &env, int i);

struct EntryCase {
    const char *name; // entry point, then what it is asked for
    CaseKind kind;
    CaseOp rova;
    CaseOp raw;
};

const std::vector<EntryCase> &entry_cases();

// The untimed change made before each commit of a commit case.
void prepare_commit(ComparisonEnv &env, int i);

// Leaves a failed lookup's error in the context, for the printing cases.
void prepare_error(ComparisonEnv &env);

// Sends standard error to /dev/null while it exists (when active).
class QuietStderr {
  public:
    explicit QuietStderr(bool active = true);
    ~QuietStderr();
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_;
};

} // namespace bench

#endif
