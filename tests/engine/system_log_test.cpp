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
#include "util/system_log.h"

namespace {

// A socket bound at PATH, which the fixture below has checked fits in a
// socket address (the copy is bounded all the same).
struct LogSocket {
    LogSocket(const std::string &at, int type) : path(at) {
        fd = socket(AF_UNIX, type, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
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

// A sandbox and the path of the log socket in it; a test whose path does
// not fit in a socket address is skipped.
class SystemLog : public ::testing::Test {
  protected:
    void SetUp() override {
        if (socket_path.size() >= sizeof(sockaddr_un::sun_path))
            GTEST_SKIP() << "socket path too long for a socket address: " << socket_path;
    }

    Sandbox box;
    const std::string socket_path = box.root() + "/log";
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

TEST_F(SystemLog, DatagramRecord) {
    LogSocket sock(socket_path, SOCK_DGRAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(
        engine::send_log_record(sock.path.c_str(), "commit net to /etc/config/net (2 changes)"));
    EXPECT_EQ(message_of(sock.receive(SOCK_DGRAM)), "commit net to /etc/config/net (2 changes)");
}

TEST_F(SystemLog, StreamSocketGetsANulTerminatedRecord) {
    LogSocket sock(socket_path, SOCK_STREAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(engine::send_log_record(sock.path.c_str(), "commit x to y (1 change)"));
    std::string record = sock.receive(SOCK_STREAM);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\0');
    EXPECT_EQ(message_of(record.substr(0, record.size() - 1)), "commit x to y (1 change)");
}

// A long message is cut to one bounded record rather than split or dropped.
TEST_F(SystemLog, LongMessageIsTruncated) {
    LogSocket sock(socket_path, SOCK_DGRAM);
    ASSERT_TRUE(sock.ok);
    ASSERT_TRUE(engine::send_log_record(sock.path.c_str(), std::string(5000, 'm').c_str()));
    std::string record = sock.receive(SOCK_DGRAM);
    EXPECT_EQ(record.size(), 1023u);
    EXPECT_EQ(record.back(), 'm');
}

// Nobody listening, or a listener that never reads: the call returns at
// once with false.
TEST_F(SystemLog, NeverBlocks) {
    EXPECT_FALSE(engine::send_log_record((box.root() + "/nobody").c_str(), "x"));
    LogSocket sock(socket_path, SOCK_DGRAM);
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
