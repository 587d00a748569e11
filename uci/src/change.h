// The change operations on a resolved lookup record, shared by the public
// calls (which record each change as a delta) and by delta replay (which
// must not record it again).
//
// Each returns a UCI error code and leaves ctx->err alone.  Names, types
// and values are validated before anything changes: a change that a reload
// would not reproduce is refused instead of being lost later.  On an
// allocation failure the tree and the pending deltas are left as they were.
#pragma once

#include <uci.h>

#include "list_deletions.h"

namespace engine {

// Fills s, o, last and the DONE and COMPLETE flags of a record whose p,
// section and option are set, by plain names (no extended syntax).
void resolve_by_names(uci_ptr *ptr);

int change_set(uci_ptr *ptr, bool record);
int change_add_list(uci_ptr *ptr, bool record);
int change_del_list(uci_ptr *ptr, bool record);
// A replayed list deletion, added to RUN (removed when RUN is flushed).
int change_del_list_in_run(uci_ptr *ptr, list_deletions *run);
int change_delete(uci_ptr *ptr, bool record);
int change_rename(uci_ptr *ptr, bool record);

// Moves S to position POS and records it (nothing when it stays).
int change_reorder(uci_section *s, int pos);
// Adds an anonymous section of TYPE to P and records it; *res is the section.
int change_add_section(uci_package *p, const char *type, uci_section **res);

} // namespace engine
