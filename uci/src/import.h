// Config text -> tree: the package, config, option and list statements,
// read through the tokenizer of parser.h.
#pragma once

#include <stdio.h>
#include <uci.h>

namespace engine {

// Parses a config stream into a NEW package NAME that is not linked into
// ctx->root, as a single-package import does (package statements are
// checked and ignored).  On success *out is the package and ctx->pctx is
// released.  Returns the error code; a parse error's detail is noted in
// the context.
int parse_package(uci_context *ctx, FILE *file, const char *name, uci_package **out);

// uci_import without the argument checks: see the public header.  Returns
// the error code; a parse error's detail is noted in the context.
int import_stream(uci_context *ctx, FILE *file, const char *name, uci_package **package,
                  bool single);

} // namespace engine
