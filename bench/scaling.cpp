/*
 * Writes generated packages into one shared workspace, each size once per process, and counts how
 * many of their options libuci can resolve.
 */
#include "scaling.h"

#include <uci.h>

#include <map>

namespace bench {

const Workspace &scaling_workspace() {
    static const Workspace ws;
    return ws;
}

const ScalingPackage &scaling_package(int sections) {
    // References into a std::map survive later insertions, so a package returned earlier stays
    // valid when another size is written.
    static std::map<int, ScalingPackage> written;
    auto it = written.find(sections);
    if (it == written.end()) {
        ScalingPackage p{scaling_package_name(sections), 0, sections};
        p.text_bytes = scaling_workspace().write_package(p.name, scaling_package_text(sections));
        it = written.emplace(sections, p).first;
    }
    return it->second;
}

std::size_t lookup_every_option(uci_context *ctx, const ScalingPackage &p,
                                const std::vector<NamePair> &names) {
    std::size_t found = 0;
    for (const NamePair &n : names) {
        uci_ptr ptr{};
        ptr.package = p.name.c_str();
        ptr.section = n.section.c_str();
        ptr.option = n.option;
        // A return of 0 may still mean a partial match, so the flag and ptr.o decide whether an
        // option was found.
        if (uci_lookup_ptr(ctx, &ptr, nullptr, false) == 0 &&
            (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) && ptr.o)
            ++found;
    }
    return found;
}

} // namespace bench
