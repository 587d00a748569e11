#include "delta.h"

namespace engine {

int replay_deltas(uci_context *, uci_package *) { return 0; }

} // namespace engine
