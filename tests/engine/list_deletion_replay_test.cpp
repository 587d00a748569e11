// Saved list deletions replay as one at a time would: each removes every
// entry equal to its value, and only from the list as the lines before it
// left it, whatever the lines between them do.
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

struct ReplayCase {
    const char *what;
    const char *file;  // package net
    const char *saved; // its saved changes
    const char *expected;
};

void PrintTo(const ReplayCase &c, std::ostream *os) {
    *os << c.what;
}

const ReplayCase replays[] = {
    {"additions between deletions of the same values",
     "config iface lan\n\tlist v a\n\tlist v b\n\tlist v a\n\tlist v c\n",
     "~net.lan.v='a'\n|net.lan.v='a'\n~net.lan.v='c'\n|net.lan.v='c'\n~net.lan.v='b'\n",
     "\nconfig iface 'lan'\n\tlist v 'a'\n\tlist v 'c'\n\n"},
    {"deletions of two lists in turn",
     "config iface lan\n\tlist x a\n\tlist x b\n\tlist y a\n\tlist y b\n",
     "~net.lan.x='a'\n~net.lan.y='b'\n~net.lan.x='b'\n", "\nconfig iface 'lan'\n\tlist y 'a'\n\n"},
    {"duplicates and a value deleted twice",
     "config iface lan\n\tlist v b\n\tlist v a\n\tlist v b\n\tlist v c\n\tlist v a\n",
     "~net.lan.v='b'\n~net.lan.v='a'\n~net.lan.v='b'\n", "\nconfig iface 'lan'\n\tlist v 'c'\n\n"},
    {"the list set to a string after deletions", "config iface lan\n\tlist v a\n\tlist v b\n",
     "~net.lan.v='a'\nnet.lan.v='s'\n", "\nconfig iface 'lan'\n\toption v 's'\n\n"},
    {"the section removed and added again after deletions",
     "config iface lan\n\tlist v a\n\tlist v b\n",
     "~net.lan.v='a'\n-net.lan\nnet.lan='iface'\n|net.lan.v='a'\n~net.lan.v='b'\n",
     "\nconfig iface 'lan'\n\tlist v 'a'\n\n"},
};

class ListDeletionReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ListDeletionReplay, LeavesWhatOneAtATimeLeaves) {
    const ReplayCase &c = GetParam();
    Sandbox box;
    box.write("net", c.file);
    ASSERT_TRUE(test_support::write_file(box.savedir() + "/net", c.saved));
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    EXPECT_EQ(export_text(ctx, p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ListDeletionReplay, ::testing::ValuesIn(replays));

} // namespace
