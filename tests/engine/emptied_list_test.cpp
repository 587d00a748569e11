// A list whose last entry is removed stays, as a list without entries,
// until the commit: lookups find it, the change operations treat it as an
// existing option, saved changes replay to it, and only the written file
// (which cannot hold an empty list) drops it.
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// How the list loses its entries.
struct EmptyingCase {
    const char *what;
    const char *first, *second; // uci_del_list values, or uci_delete indexes
    bool by_index;
    const char *delta; // the saved lines
};

void PrintTo(const EmptyingCase &c, std::ostream *os) {
    *os << c.what;
}

const EmptyingCase emptyings[] = {
    {"by value", "net.lan.dns=a", "net.lan.dns=b", false, "~net.lan.dns='a'\n~net.lan.dns='b'\n"},
    {"by index", "net.lan.dns=1", "net.lan.dns=0", true, "-net.lan.dns='1'\n-net.lan.dns='0'\n"},
};

// A loaded package net whose list lan.dns was emptied.
class EmptiedPackage {
  protected:
    void empty(const EmptyingCase &c) {
        ctx = box.context();
        box.write("net", "config iface lan\n\tlist dns a\n\tlist dns b\n\toption proto dhcp\n");
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
        auto op = c.by_index ? uci_delete : uci_del_list;
        ASSERT_EQ(change(op, c.first), UCI_OK);
        ASSERT_EQ(change(op, c.second), UCI_OK);
    }

    int change(int (*op)(uci_context *, uci_ptr *), std::string text) {
        uci_ptr ptr{};
        int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
        return rc != UCI_OK ? rc : op(ctx, &ptr);
    }

    // The lookup of net.lan.OPTION finds a list without entries.
    void expect_empty_list(const char *option) {
        std::string text = std::string("net.lan.") + option;
        uci_ptr ptr{};
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text.data(), true), UCI_OK);
        EXPECT_TRUE(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) << text;
        ASSERT_NE(ptr.o, nullptr) << text;
        EXPECT_EQ(ptr.o->type, UCI_TYPE_LIST);
        EXPECT_TRUE(uci_list_empty(&ptr.o->v.list));
    }

    bool found(const char *option) {
        return uci_lookup_option(ctx, uci_lookup_section(ctx, p, "lan"), option) != nullptr;
    }

    Sandbox box;
    uci_context *ctx = nullptr;
    uci_package *p = nullptr;
};

class EmptiedList : public EmptiedPackage, public ::testing::TestWithParam<EmptyingCase> {
  protected:
    void SetUp() override { empty(GetParam()); }
};

TEST_P(EmptiedList, IsFoundAndLeftOutOfTheExport) {
    expect_empty_list("dns");
    EXPECT_EQ(export_text(ctx, p), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
}

TEST_P(EmptiedList, ReplaysToAnEmptyListUntilTheCommit) {
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    EXPECT_EQ(read_file(box.savedir() + "/net"), GetParam().delta);
    ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    expect_empty_list("dns");
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption proto 'dhcp'\n\n");
    EXPECT_FALSE(found("dns"));
}

// What the operations do to it, and the line each one saves after the
// two that emptied the list.
struct FollowUp {
    const char *what;
    int (*op)(uci_context *, uci_ptr *);
    const char *record;
    const char *line;   // saved after the emptying lines
    const char *option; // the option then found as an empty list, or NULL
};

void PrintTo(const FollowUp &c, std::ostream *os) {
    *os << c.what;
}

const FollowUp follow_ups[] = {
    {"delete", uci_delete, "net.lan.dns", "-net.lan.dns\n", nullptr},
    {"delete an entry it does not have", uci_delete, "net.lan.dns=0", "", "dns"},
    {"rename", uci_rename, "net.lan.dns=servers", "@net.lan.dns='servers'\n", "servers"},
    {"del_list", uci_del_list, "net.lan.dns=x", "~net.lan.dns='x'\n", "dns"},
};

class EmptiedListThen : public EmptiedPackage,
                        public ::testing::TestWithParam<std::tuple<EmptyingCase, FollowUp>> {
  protected:
    void SetUp() override { empty(std::get<0>(GetParam())); }
};

// The same holds in memory and after the saved lines are replayed.
TEST_P(EmptiedListThen, TakesItAsAnExistingOption) {
    const FollowUp &f = std::get<1>(GetParam());
    ASSERT_EQ(change(f.op, f.record), UCI_OK);
    for (int loaded = 0; loaded < 2; loaded++) {
        SCOPED_TRACE(loaded ? "replayed" : "in memory");
        if (f.option)
            expect_empty_list(f.option);
        else
            EXPECT_FALSE(found("dns"));
        if (loaded)
            break;
        ASSERT_EQ(uci_save(ctx, p), UCI_OK);
        EXPECT_EQ(read_file(box.savedir() + "/net"),
                  std::string(std::get<0>(GetParam()).delta) + f.line);
        ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EmptiedList, ::testing::ValuesIn(emptyings));
INSTANTIATE_TEST_SUITE_P(Engine, EmptiedListThen,
                         ::testing::Combine(::testing::ValuesIn(emptyings),
                                            ::testing::ValuesIn(follow_ups)));

} // namespace
