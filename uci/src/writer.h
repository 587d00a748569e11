// Tree -> config text (the export format, also what a commit writes).
#pragma once

#include <stdio.h>
#include <uci.h>

namespace engine {

// Writes P as config text: "package NAME" first when HEADER; generated
// names of anonymous sections only with UCI_FLAG_EXPORT_NAME in ctx->flags.
// Returns false when a write to F failed (ferror).
bool write_package(uci_context *ctx, FILE *f, uci_package *p, bool header);

// The same without the header straight to descriptor FD; false with errno
// set when a write failed.
bool write_package_fd(uci_context *ctx, int fd, uci_package *p);

} // namespace engine
