// The record a logged commit sends to the system log: one datagram (or a
// NUL-terminated record on a stream socket) in the classic format, under
// the ident "uci", never blocking when nobody listens.
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"
#include "system_log.h"

namespace {

// A socket bound at a fresh path in the sandbox.
struct LogSocket {
    LogSocket(const Sandbox &box, int type) : path(box.root() + "/log") {
        fd = socket(AF_UNIX, type, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, path.c_str());
        ok = fd >= 0 && bind(fd, (sockaddr *)&addr, sizeof addr) == 0 &&
             (type != SOCK_STREAM || listen(fd, 1) == 0);
    }
    ~LogSocket() {
        if (fd >= 0)
            close(fd);
    }

    // What one datagram or one accepted connection carried.
    std::string receive(int type) {
        int from = type == SOCK_STREAM ? accept(fd, nullptr, nullptr) : fd;
        std::string out;
        char buf[4096];
        pollfd p{from, POLLIN, 0};
        while (poll(&p, 1, 1000) == 1) {
            ssize_t n = recv(from, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, (size_t)n);
            if (type != SOCK_STREAM)
                break;
        }
        if (from != fd && from >= 0)
            close(from);
        return out;
    }

    std::string path;
    int fd = -1;
    bool ok = false;
};

// The message of a record "<13>Mon DD HH:MM:SS uci[PID]: MESSAGE" from this
// process, or "(bad header)".
std::string message_of(const std::string &record) {
    char month[4] = "";
    int day, hour, minute, second, pid, at = -1;
    if (sscanf(record.c_str(), "<13>%3[A-Za-z] %2d %2d:%2d:%2d uci[%d]: %n", month, &day, &hour,
               &minute, &second, &pid, &at) != 6 ||
        at < 0 || strlen(month) != 3 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60 || pid != (int)getpid())
        return "(bad header)";
    return record.substr((size_t)at);
}

TEST(SystemLog, DatagramRecord) {
    Sandbox box;
    LogSocket sock(box, SOCK_DGRAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(
        engine::send_log_record(sock.path.c_str(), "commit net to /etc/config/net (2 changes)"));
    EXPECT_EQ(message_of(sock.receive(SOCK_DGRAM)), "commit net to /etc/config/net (2 changes)");
}

TEST(SystemLog, StreamSocketGetsANulTerminatedRecord) {
    Sandbox box;
    LogSocket sock(box, SOCK_STREAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(engine::send_log_record(sock.path.c_str(), "commit x to y (1 change)"));
    std::string record = sock.receive(SOCK_STREAM);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\0');
    EXPECT_EQ(message_of(record.substr(0, record.size() - 1)), "commit x to y (1 change)");
}

// A long message is cut to one bounded record rather than split or dropped.
TEST(SystemLog, LongMessageIsTruncated) {
    Sandbox box;
    LogSocket sock(box, SOCK_DGRAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(engine::send_log_record(sock.path.c_str(), std::string(5000, 'm').c_str()));
    std::string record = sock.receive(SOCK_DGRAM);
    EXPECT_EQ(record.size(), 1023u);
    EXPECT_EQ(record.back(), 'm');
}

// Nobody listening, or a listener that never reads: the call returns at
// once with false.
TEST(SystemLog, NeverBlocks) {
    Sandbox box;
    EXPECT_FALSE(engine::send_log_record((box.root() + "/nobody").c_str(), "x"));
    LogSocket sock(box, SOCK_DGRAM);
    ASSERT_TRUE(sock.ok);
    int rc = run_child([&] {
        int sent = 0;
        // More than the socket's queue holds.
        for (int i = 0; i < 2000; i++)
            sent += engine::send_log_record(sock.path.c_str(), std::string(900, 'f').c_str());
        return sent < 2000 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

} // namespace
