// A commit killed after renaming its new file into place but before
// emptying the delta file leaves a commit record beside the config file:
// the saved lines it names are already in the file.  Every later reader
// and writer must take them as applied (a list entry appears once), also
// after a writer with another save directory committed in between, and
// the next writer of the delta file drops them, keeping lines saved after
// them.  An entry left once its lines are gone (a kill after the delta
// file was emptied) must never take lines saved later for them, also when
// the delta file now has the number of the file the entry names.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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

// The entries of net.lan.dns as a new context sees them, joined by
// spaces, and its mtu.
std::string seen_in(Sandbox &box) {
    uci_context *ctx = open_context(box.confdir(), box.savedir());
    std::string out;
    uci_ptr ptr{};
    char dns[] = "net.lan.dns";
    if (uci_lookup_ptr(ctx, &ptr, dns, false) == UCI_OK && ptr.o && ptr.o->type == UCI_TYPE_LIST) {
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

// Adds to the commit record an entry for the first SIZE bytes of the file
// at DELTA, naming the config file as it is (so that the entry counts).
void record_applied(Sandbox &box, const std::string &delta, size_t size) {
    int dir = open(box.confdir().c_str(), O_RDONLY | O_DIRECTORY);
    int config = open(box.conf_path("net").c_str(), O_RDONLY);
    int fd = open(delta.c_str(), O_RDONLY);
    ASSERT_GE(dir, 0);
    ASSERT_GE(config, 0);
    ASSERT_GE(fd, 0);
    engine::file_identity now;
    ASSERT_TRUE(engine::identify_file(config, &now));
    engine::commit_record record{dir, "net"};
    char why[64];
    ASSERT_EQ(engine::record_before_commit(&record, &now, &now, fd, size, why, sizeof why), UCI_OK);
    close(fd);
    close(config);
    close(dir);
}

ino_t inode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

enum class next_step { load, save, revert, commit };

// What happens between the kill and the next step.
enum class between {
    nothing,
    foreign_line, // another program appends a line to the delta file
    other_commit, // a writer with another save directory commits
};

struct Case {
    const char *what;
    next_step step;
    between before;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

class CommitRecord : public ::testing::TestWithParam<Case> {
  protected:
    // The state a commit of the saved kSaved leaves when killed between
    // its rename and the emptying of the delta file.
    void SetUp() override {
        box.write("net", kCommitted);
        std::string delta = box.savedir() + "/net";
        write_text(delta, kSaved);
        record_applied(box, delta, sizeof kSaved - 1);
        if (HasFatalFailure())
            return;
        if (GetParam().before == between::foreign_line) {
            FILE *f = fopen(delta.c_str(), "a");
            ASSERT_NE(f, nullptr);
            fputs(kForeign, f);
            fclose(f);
        }
        if (GetParam().before == between::other_commit)
            other_commit();
    }

    // Another writer, whose save directory is elsewhere, sets
    // net.lan.mtu=1400 and commits.
    void other_commit() {
        uci_context *ctx = uci_alloc_context();
        uci_set_confdir(ctx, box.confdir().c_str());
        uci_set_savedir(ctx, (box.root() + "/other-save").c_str());
        uci_package *p = nullptr;
        uci_ptr ptr{};
        char text[] = "net.lan.mtu=1400";
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
        ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        uci_free_context(ctx);
    }

    std::string seen() { return seen_in(box); }

    bool record_left() { return access((box.confdir() + "/.net.uci-commit").c_str(), F_OK) == 0; }

    Sandbox box;
};

TEST_P(CommitRecord, AppliedLinesCountOnce) {
    const Case &c = GetParam();
    const bool foreign = c.before == between::foreign_line;
    const std::string mtu = c.before != between::nothing ? "mtu 1400" : "";
    EXPECT_EQ(seen(), "a x " + mtu);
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
                  std::string(foreign ? kForeign : "") + "net.lan.proto='dhcp'\n");
        EXPECT_FALSE(record_left());
        break;
    }
    case next_step::revert: {
        // Reverting another option keeps every line but the applied ones.
        uci_ptr ptr{};
        char text[] = "net.lan.proto";
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
        ASSERT_EQ(uci_revert(ctx, &ptr), UCI_OK);
        EXPECT_EQ(read_file(box.savedir() + "/net"), foreign ? kForeign : "");
        EXPECT_FALSE(record_left());
        break;
    }
    case next_step::commit:
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("net")),
                  !mtu.empty() ? "\nconfig iface 'lan'\n\tlist dns 'a'\n\tlist dns 'x'\n"
                                 "\toption mtu '1400'\n\n"
                               : kCommitted);
        EXPECT_EQ(read_file(box.savedir() + "/net"), "");
        EXPECT_FALSE(record_left());
        break;
    }
    EXPECT_EQ(seen(), "a x " + mtu);
}

const Case cases[] = {
    {"load", next_step::load, between::nothing},
    {"save", next_step::save, between::nothing},
    {"revert", next_step::revert, between::nothing},
    {"commit", next_step::commit, between::nothing},
    {"load after a foreign line", next_step::load, between::foreign_line},
    {"save after a foreign line", next_step::save, between::foreign_line},
    {"revert after a foreign line", next_step::revert, between::foreign_line},
    {"commit after a foreign line", next_step::commit, between::foreign_line},
    {"load after another writer's commit", next_step::load, between::other_commit},
    {"save after another writer's commit", next_step::save, between::other_commit},
    {"revert after another writer's commit", next_step::revert, between::other_commit},
    {"commit after another writer's commit", next_step::commit, between::other_commit},
};

INSTANTIATE_TEST_SUITE_P(Engine, CommitRecord, ::testing::ValuesIn(cases));

// A record that group or others may write could be forged to make a
// writer drop its saved changes: a load does not trust it (the saved line
// applies, once more), and a commit refuses, saying why, and changes
// nothing.
class UntrustedRecord : public CommitRecord {};

TEST_P(UntrustedRecord, IsRefusedWithItsReason) {
    const std::string record = box.confdir() + "/.net.uci-commit";
    ASSERT_EQ(chmod(record.c_str(), 0664), 0);
    EXPECT_EQ(seen(), "a x x ");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_IO);
    EXPECT_NE(error_string(ctx).find(".net.uci-commit"), std::string::npos) << error_string(ctx);
    EXPECT_NE(error_string(ctx).find("writable by others"), std::string::npos);
    EXPECT_EQ(read_file(box.conf_path("net")), kCommitted);
    EXPECT_EQ(read_file(box.savedir() + "/net"), kSaved);
}

// Nor does it stop a revert, which rewrites the delta file without the
// lines reverted: its entries count for nothing.
TEST_P(UntrustedRecord, DoesNotStopARevert) {
    const std::string record = box.confdir() + "/.net.uci-commit";
    ASSERT_EQ(chmod(record.c_str(), 0664), 0);
    write_text(box.savedir() + "/net", std::string(kSaved) + kForeign);
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    uci_ptr ptr{};
    char mtu[] = "net.lan.mtu";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, mtu, false), UCI_OK);
    EXPECT_EQ(uci_revert(ctx, &ptr), UCI_OK) << error_string(ctx);
    EXPECT_EQ(read_file(box.savedir() + "/net"), kSaved);
}

INSTANTIATE_TEST_SUITE_P(Engine, UntrustedRecord,
                         ::testing::Values(Case{"load", next_step::load, between::nothing}));

// An entry whose lines the delta file no longer holds: x was committed,
// then another writer took it out of the file.  Saving x again here is a
// new change, which a load must see and a commit must apply.
// Runs ATTEMPT, each time in a fresh sandbox, until the new delta file it
// makes gets the number of the file it removed (it says so in *REUSED), or
// a check fails: a file system hands out a freed number next only when
// nothing else took it meanwhile.  False when that never happened.
bool until_reused(const std::function<void(Sandbox &, bool *)> &attempt) {
    for (int i = 0; i < 20 && !::testing::Test::HasFailure(); i++) {
        Sandbox box;
        bool reused = false;
        attempt(box, &reused);
        if (reused)
            return true;
    }
    return false;
}

constexpr char kNotReused[] = "the file system gave the new delta file no removed file's number";

// An entry whose lines the delta file no longer holds: x was committed,
// then another writer took it out of the file.  Saving x again here is a
// new change, which a load must see and a commit must apply.
enum class stale_by {
    in_place,  // the delta file emptied in place (as an earlier version did)
    dead_file, // the entry names a removed file, whose number the new one may get
};

struct StaleCase {
    const char *what;
    stale_by how;
};

void PrintTo(const StaleCase &c, std::ostream *os) {
    *os << c.what;
}

class StaleEntry : public ::testing::TestWithParam<StaleCase> {};

void save_x_again(Sandbox &box, stale_by how, bool *reused) {
    box.write("net", "\nconfig iface 'lan'\n\tlist dns 'a'\n\n");
    const std::string delta = box.savedir() + "/net";
    ino_t dead = 0;
    if (how == stale_by::in_place) {
        write_text(delta, kSaved);
        record_applied(box, delta, sizeof kSaved - 1);
        write_text(delta, "");
    } else {
        const std::string gone = box.savedir() + "/gone";
        write_text(gone, kSaved);
        record_applied(box, gone, sizeof kSaved - 1);
        dead = inode_of(gone);
        ASSERT_EQ(unlink(gone.c_str()), 0);
    }
    EXPECT_EQ(seen_in(box), "a ");
    {
        uci_context *ctx = open_context(box.confdir(), box.savedir());
        uci_package *p = nullptr;
        uci_ptr ptr{};
        char text[] = "net.lan.dns=x";
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
        ASSERT_EQ(uci_add_list(ctx, &ptr), UCI_OK);
        ASSERT_EQ(uci_save(ctx, p), UCI_OK);
        uci_free_context(ctx);
    }
    ASSERT_EQ(read_file(delta), kSaved);
    *reused = inode_of(delta) == dead;
    EXPECT_EQ(seen_in(box), "a x ");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), kCommitted);
}

TEST_P(StaleEntry, LinesSavedAgainAreNew) {
    const stale_by how = GetParam().how;
    if (how == stale_by::in_place) {
        Sandbox box;
        bool reused;
        save_x_again(box, how, &reused);
        return;
    }
    bool reused = until_reused([&](Sandbox &box, bool *r) { save_x_again(box, how, r); });
    if (!reused && !HasFailure())
        GTEST_SKIP() << kNotReused;
}

const StaleCase stale_cases[] = {
    {"emptied in place", stale_by::in_place},
    {"a removed file's", stale_by::dead_file},
};

INSTANTIATE_TEST_SUITE_P(Engine, StaleEntry, ::testing::ValuesIn(stale_cases));

// The next writer drops the applied line of the delta file through a new
// file, which may get the number of a removed delta file that an entry
// still names, for lines another program appended here too: those lines
// must still be seen.
TEST(StaleEntryOfANewFile, DoesNotMatchIt) {
    bool reused = until_reused([](Sandbox &box, bool *r) {
        box.write("net", kCommitted);
        const std::string delta = box.savedir() + "/net", gone = box.savedir() + "/gone";
        write_text(gone, kForeign);
        record_applied(box, gone, sizeof kForeign - 1);
        write_text(delta, std::string(kSaved) + kForeign);
        record_applied(box, delta, sizeof kSaved - 1);
        ino_t dead = inode_of(gone);
        ASSERT_EQ(unlink(gone.c_str()), 0);
        EXPECT_EQ(seen_in(box), "a x mtu 1400");
        uci_context *ctx = box.context();
        uci_package *p = nullptr;
        ASSERT_EQ(load_and_set_lan_proto(ctx, &p), UCI_OK);
        ASSERT_EQ(uci_save(ctx, p), UCI_OK);
        EXPECT_EQ(read_file(delta), std::string(kForeign) + "net.lan.proto='dhcp'\n");
        *r = inode_of(delta) == dead;
        EXPECT_EQ(seen_in(box), "a x mtu 1400");
    });
    if (!reused && !HasFailure())
        GTEST_SKIP() << kNotReused;
}

} // namespace
