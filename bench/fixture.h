// Generated configuration packages in a private temporary directory, and
// contexts pointed at it.
#ifndef BENCH_FIXTURE_H
#define BENCH_FIXTURE_H

#include <cstddef>
#include <string>

#include "scratch_dir.h"

struct uci_context;

namespace bench {

// Every generated section holds these options, in this order.
inline constexpr const char *kOptionNames[] = {
    "ifname", "proto", "ipaddr", "netmask", "gateway", "mtu", "enabled", "descr",
};
inline constexpr int kOptionsPerSection = 8;

// Sections alternate between these two types; section i has type
// kSectionTypes[i % 2].
inline constexpr const char *kSectionTypes[] = {"interface", "route"};

// A scratch directory (its configuration and save directories) removed
// with everything in it when the object is destroyed.  Placed on /dev/shm
// when it exists, so commits measure the engine and not the disk, or under
// $BENCH_TMPDIR when that is set.
class Workspace : public test_support::ScratchDir {
  public:
    Workspace();

    // Writes confdir/name and returns the number of bytes written.
    std::size_t write_package(const std::string &name, const std::string &text) const;

    // A new context reading and saving only inside this workspace.
    uci_context *new_context() const;
};

// Config text of `sections` named sections "s0", "s1", ... each holding the
// eight options of kOptionNames with plain string values.
std::string scaling_package_text(int sections);

// Section i's name.
std::string section_name(int i);

// Name of the package holding `sections` sections.
std::string scaling_package_name(int sections);

// Config text of the package that the librova entry points are compared on:
// `sections` named sections "s0", "s1", ... each holding the string options
// ifname, mtu (a number) and descr, and the list dns of three entries.
std::string comparison_package_text(int sections);

// Aborts the benchmark binary with a message: used when the fixture itself
// cannot be built, which makes every figure meaningless.
[[noreturn]] void fail(const std::string &what);

} // namespace bench

#endif
