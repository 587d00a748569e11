// Config files: finding, opening and loading packages; listing them.
#pragma once

#include <uci.h>

namespace engine {

// Why a package name cannot be loaded: UCI_OK when it names a file of the
// configuration directory, UCI_ERR_INVAL for NULL, empty or non-printable
// names (space included), UCI_ERR_NOTFOUND for names holding '/' or
// starting with '.', which would reach outside that directory.
int check_package_name(const char *name);

// Loads package NAME from CONF2DIR or CONFDIR, links it into ctx->root and
// replays its deltas.  Returns the error code; a parse error's detail is
// noted in the context.
int load_package(uci_context *ctx, const char *name, uci_package **out);

// uci_list_configs without the error bookkeeping: returns the error code.
int list_configs(uci_context *ctx, char ***list);

} // namespace engine
