/*
 * Formats a syslog record and sends it over a Unix socket opened for that record alone. log_commit
 * builds the message, send_log_record puts priority, time and pid before it, and send_to delivers
 * it, first as a datagram. log_commit drops the result, so a commit does not depend on a log
 * daemon.
 */
#include "system_log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "holders.h"

namespace engine {
namespace {

constexpr char log_socket[] = "/dev/log";
constexpr char log_ident[] = "uci";
// Month names of the classic record header, independent of the locale.
constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool send_to(const char *socket_path, int type, const char *record, size_t len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its NUL too, so a length equal to the array is refused before
    // strcpy.
    if (strlen(socket_path) >= sizeof addr.sun_path)
        return false;
    strcpy(addr.sun_path, socket_path);
    fd_holder fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE; a partial send counts
    // as failure.
    return fd.fd >= 0 && connect(fd.fd, (sockaddr *)&addr, sizeof addr) == 0 &&
           send(fd.fd, record, len, MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)len;
}

} // namespace

bool send_log_record(const char *socket_path, const char *message) {
    time_t now = time(nullptr);
    struct tm t;
    if (!localtime_r(&now, &t))
        return false;
    char record[1024];
    // User (8) with notice (5) gives the prefix <13>.
    int len = snprintf(record, sizeof record, "<%d>%s %2d %02d:%02d:%02d %s[%d]: %s",
                       LOG_USER | LOG_NOTICE, months[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min,
                       t.tm_sec, log_ident, (int)getpid(), message);
    if (len < 0)
        return false;
    // snprintf returns the untruncated length: 1500 becomes 1023, and the NUL at index 1023 stays
    // available for the stream form.
    size_t size = (size_t)len < sizeof record ? (size_t)len : sizeof record - 1;
    if (send_to(socket_path, SOCK_DGRAM, record, size))
        return true;
    // Some log daemons listen on a stream socket; records there end in NUL.
    return errno == EPROTOTYPE && send_to(socket_path, SOCK_STREAM, record, size + 1);
}

void log_commit(const char *package, const char *path, int changes) {
    char message[768];
    snprintf(message, sizeof message, "commit %s to %s (%d change%s)", package, path ? path : "-",
             changes, changes == 1 ? "" : "s");
    (void)send_log_record(log_socket, message);
}

} // namespace engine
