#include "scaling.h"

#include <map>

namespace bench {

const Workspace &scaling_workspace() {
    static const Workspace ws;
    return ws;
}

const ScalingPackage &scaling_package(int sections) {
    static std::map<int, ScalingPackage> written;
    auto it = written.find(sections);
    if (it == written.end()) {
        ScalingPackage p{scaling_package_name(sections), 0, sections};
        p.text_bytes = scaling_workspace().write_package(p.name, scaling_package_text(sections));
        it = written.emplace(sections, p).first;
    }
    return it->second;
}

} // namespace bench
