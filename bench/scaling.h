// Generated packages of every benchmarked size, written once per process
// into one workspace.
#ifndef BENCH_SCALING_H
#define BENCH_SCALING_H

#include "fixture.h"

#include <cstddef>
#include <string>
#include <vector>

struct uci_context;

namespace bench {

// Section counts of the scaling packages.
inline constexpr int kScalingSizes[] = {10, 100, 1000, 10000, 50000};

struct ScalingPackage {
    std::string name;
    std::size_t text_bytes;
    int sections;
    int options() const { return sections * kOptionsPerSection; }
};

const Workspace &scaling_workspace();

// Writes the package of `sections` sections on first use.
const ScalingPackage &scaling_package(int sections);

// Looks up each pair of `names` in p, loaded in ctx, with a lookup record
// filled in by hand as a caller of libuci does; returns how many of them
// resolved to an option.
std::size_t lookup_every_option(uci_context *ctx, const ScalingPackage &p,
                                const std::vector<NamePair> &names);

} // namespace bench

#endif
