// A commit killed after renaming its new file into place but before
// emptying the delta file leaves a commit record: the saved lines it names
// are already in the file.  Every later reader and writer must take them
// as applied (a list entry appears once), and the next writer drops them,
// keeping lines saved after them.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "commit_record.h"
#include "sandbox.h"

namespace {

constexpr char kSaved[] = "|net.lan.dns='x'\n";
constexpr char kForeign[] = "net.lan.mtu='1400'\n";
constexpr char kCommitted[] = "\nconfig iface 'lan'\n\tlist dns 'a'\n\tlist dns 'x'\n\n";

void write_text(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

enum class next_step { load, save, revert, commit };

struct Case {
    const char *what;
    next_step step;
    bool foreign; // a line appended by another program after the kill
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

class CommitRecord : public ::testing::TestWithParam<Case> {
  protected:
    // The state a commit of the saved kSaved leaves when killed between
    // its rename and the truncation of the delta file.
    void SetUp() override {
        box.write("net", kCommitted);
        std::string delta = box.savedir() + "/net";
        write_text(delta, kSaved);
        struct stat config;
        ASSERT_EQ(stat(box.conf_path("net").c_str(), &config), 0);
        int dir = open(box.savedir().c_str(), O_RDONLY | O_DIRECTORY);
        int fd = open(delta.c_str(), O_RDONLY);
        ASSERT_GE(dir, 0);
        ASSERT_GE(fd, 0);
        char name[32];
        engine::record_name(name, "net");
        ASSERT_TRUE(engine::write_record(dir, name, &config, fd, sizeof kSaved - 1));
        close(fd);
        close(dir);
        if (GetParam().foreign) {
            FILE *f = fopen(delta.c_str(), "a");
            ASSERT_NE(f, nullptr);
            fputs(kForeign, f);
            fclose(f);
        }
    }

    // The entries of net.lan.dns as a new context sees them, joined by
    // spaces, and its mtu.
    std::string seen() {
        uci_context *ctx = open_context(box.confdir(), box.savedir());
        std::string out;
        uci_ptr ptr{};
        char dns[] = "net.lan.dns";
        if (uci_lookup_ptr(ctx, &ptr, dns, false) == UCI_OK && ptr.o &&
            ptr.o->type == UCI_TYPE_LIST) {
            uci_element *e;
            uci_foreach_element(&ptr.o->v.list, e) out += std::string(e->name) + " ";
        }
        uci_ptr mtu{};
        char text[] = "net.lan.mtu";
        if (uci_lookup_ptr(ctx, &mtu, text, false) == UCI_OK && mtu.o)
            out += std::string("mtu ") + mtu.o->v.string;
        uci_free_context(ctx);
        return out;
    }

    bool record_left() { return access((box.savedir() + "/.net.commit").c_str(), F_OK) == 0; }

    Sandbox box;
};

TEST_P(CommitRecord, AppliedLinesCountOnce) {
    const Case &c = GetParam();
    const std::string foreign = c.foreign ? "mtu 1400" : "";
    EXPECT_EQ(seen(), "a x " + foreign);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    switch (c.step) {
    case next_step::load:
        break;
    case next_step::save: {
        uci_ptr ptr{};
        char text[] = "net.lan.proto=dhcp";
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
        ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
        ASSERT_EQ(uci_save(ctx, p), UCI_OK);
        EXPECT_EQ(read_file(box.savedir() + "/net"),
                  std::string(c.foreign ? kForeign : "") + "net.lan.proto='dhcp'\n");
        EXPECT_FALSE(record_left());
        break;
    }
    case next_step::revert: {
        // Reverting another option keeps every line but the applied ones.
        uci_ptr ptr{};
        char text[] = "net.lan.proto";
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
        ASSERT_EQ(uci_revert(ctx, &ptr), UCI_OK);
        EXPECT_EQ(read_file(box.savedir() + "/net"), c.foreign ? kForeign : "");
        EXPECT_FALSE(record_left());
        break;
    }
    case next_step::commit:
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("net")),
                  c.foreign ? "\nconfig iface 'lan'\n\tlist dns 'a'\n\tlist dns 'x'\n"
                              "\toption mtu '1400'\n\n"
                            : kCommitted);
        EXPECT_EQ(read_file(box.savedir() + "/net"), "");
        EXPECT_FALSE(record_left());
        break;
    }
    EXPECT_EQ(seen().substr(0, 4), "a x ");
}

const Case cases[] = {
    {"load", next_step::load, false},
    {"save", next_step::save, false},
    {"revert", next_step::revert, false},
    {"commit", next_step::commit, false},
    {"load after a foreign line", next_step::load, true},
    {"save after a foreign line", next_step::save, true},
    {"revert after a foreign line", next_step::revert, true},
    {"commit after a foreign line", next_step::commit, true},
};

INSTANTIATE_TEST_SUITE_P(Engine, CommitRecord, ::testing::ValuesIn(cases));

} // namespace
