// Lookup records: splitting "package.section.option=value" text, and
// resolving a record against the loaded packages (loading on demand).
#pragma once

#include <uci.h>

namespace engine {

// uci_parse_ptr without the error bookkeeping: returns UCI_OK,
// UCI_ERR_INVAL (NULL arguments) or UCI_ERR_PARSE, and clears *ptr.
int split_ptr(uci_ptr *ptr, char *str);

// uci_lookup_ptr without the error bookkeeping: returns the error code.
int lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended);

// uci_lookup_ptr: lookup_ptr in the frame of a reporting call (error.h).
int reported_lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended);

// The first element named NAME in LIST, through the name index when LIST
// is a context's packages, a package's sections or a section's options.
uci_element *find_in_list(uci_context *ctx, uci_list *list, const char *name);

} // namespace engine
