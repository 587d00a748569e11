// Generated packages of every benchmarked size, written once per process
// into one workspace.
#ifndef BENCH_SCALING_H
#define BENCH_SCALING_H

#include "fixture.h"

#include <cstddef>
#include <string>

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

} // namespace bench

#endif
