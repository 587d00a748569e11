// Config files: finding, opening and loading packages; listing them.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <uci.h>

namespace engine {

// Why a package name cannot be loaded: UCI_OK when it names a file of the
// configuration directory, UCI_ERR_INVAL for NULL, empty or non-printable
// names (space included), UCI_ERR_NOTFOUND for names holding '/' or
// starting with '.', which would reach outside that directory.
int check_package_name(const char *name);

// Loads package NAME from CONF2DIR or CONFDIR, links it into ctx->root and
// replays its deltas.  Sets and returns the error.
int load_package(uci_context *ctx, const char *name, uci_package **out);

// Opens the config file at PATH for parsing: NOTFOUND unless it is a
// regular file (symlinks followed; FIFOs are never waited on), IO when it
// cannot be opened.  On success *file is open, holds a shared lock and
// reads through BUFFER (SIZE bytes), which must outlive it, and *opened is
// the status of the file opened.
int open_config_file(const char *path, char *buffer, size_t size, FILE **file, struct stat *opened);

// The file a package NAME is read from: CONF2DIR/NAME when CONF2DIR is
// set and that exists, else CONFDIR/NAME.  A malloc'd string, NULL when out
// of memory.
char *config_path(uci_context *ctx, const char *name, bool *uses_conf2);

int list_configs(uci_context *ctx, char ***list);

} // namespace engine
