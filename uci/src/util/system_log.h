// Records for the system log, sent under the ident "uci".
//
// The record goes straight to the log socket instead of through
// openlog/syslog, which would replace the calling program's own ident and
// options for the rest of the process.
#pragma once

namespace engine {

// Sends MESSAGE to the log daemon listening on SOCKET_PATH (facility user,
// level notice).  Logging never blocks: false when the record could not be
// delivered at once.
bool send_log_record(const char *socket_path, const char *message);

// Records that PACKAGE was committed to PATH with CHANGES applied.  Values
// are left out: configurations hold passwords and keys.
void log_commit(const char *package, const char *path, int changes);

} // namespace engine
