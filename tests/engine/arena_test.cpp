// What a load makes lives in its package's arena, freed with the package;
// what changes make afterwards are heap blocks of their own.  Every path
// that frees or replaces a record must free the one kind and not the
// other (the sanitizer and valgrind stages catch a wrong free or a leak),
// and a record freed inside the arena must stay out of bounds to the
// sanitizer.
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), std::string text) {
    uci_ptr ptr{};
    int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
    return rc != UCI_OK ? rc : op(ctx, &ptr);
}

uci_package *load(uci_context *ctx, const char *name) {
    uci_package *p = nullptr;
    EXPECT_EQ(uci_load(ctx, name, &p), UCI_OK);
    return p;
}

// A load that replaces what it made itself: a section named again with
// another type, an option set again at another length, a string turned
// into a list; and a list long enough for a name table, which anonymous
// sections leave to the load's end and named ones build, where a section
// named again must still be found.
TEST(Arena, LoadReplacingItsOwnRecords) {
    Sandbox box;
    std::string text = "config t s\n\toption o 'short'\n\tlist l 'a'\n";
    for (int i = 0; i < 30; i++)
        text += "config anonymous\n";
    for (int i = 0; i < 40; i++)
        text += "config t n" + std::to_string(i) + "\n";
    text += "config longer_type s\n\toption o 'a longer value'\n\toption x 'one'\n"
            "\tlist x 'two'\n";
    text += "config t n7\n\toption late 'yes'\n";
    box.write("net", text);
    uci_context *ctx = box.context();
    ctx->flags = (uci_flags)(ctx->flags & ~UCI_FLAG_STRICT); // a retype is no error then
    uci_package *p = load(ctx, "net");
    ASSERT_NE(p, nullptr);
    std::string out = export_text(ctx, p);
    EXPECT_NE(out.find("config longer_type 's'\n\toption o 'a longer value'\n\tlist l 'a'\n"
                       "\tlist x 'one'\n\tlist x 'two'\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("config t 'n7'\n\toption late 'yes'\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("config t 'n7'", out.find("config t 'n7'") + 1), std::string::npos) << out;
    // The list's entries follow their section into its new record.
    ASSERT_EQ(change(ctx, uci_del_list, "net.s.l=a"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_delete, "net.s"), UCI_OK);
    EXPECT_EQ(uci_unload(ctx, p), UCI_OK);
}

// Loaded records, and records that changes made, through every path that
// frees them: replaced, renamed, deleted, reverted, merged by a commit,
// unloaded.
TEST(Arena, LoadedAndChangedRecordsFreedOnEveryPath) {
    Sandbox box;
    box.write("net", "config iface lan\n\toption proto 'static'\n\tlist dns 'a'\n\tlist dns 'b'\n"
                     "config iface wan\n\toption proto 'dhcp'\n"
                     "config host\n\toption name 'h1'\n");
    uci_context *ctx = box.context();
    ASSERT_NE(load(ctx, "net"), nullptr);
    const char *steps[][2] = {
        {"set", "net.lan.proto=dhcpv6-longer"}, // replaces a loaded option
        {"set", "net.wan.proto=auto"},          // rewrites one in place
        {"rename", "net.lan=lan2"},             // a loaded section's name copy
        {"rename", "net.lan2.dns=servers"},     // a loaded option's name copy
        {"set", "net.lan2=a_longer_type"},      // retypes, with a list, into a heap record
        {"del_list", "net.lan2.servers=a"},     // a loaded entry of a moved list
        {"add_list", "net.lan2.servers=c"},     // an entry made by a change
        {"set", "net.wan.extra=1"},             // a heap option in a loaded section
        {"delete", "net.wan.proto"},            // a loaded option, rewritten in place
        {"delete", "net.@host[0]"},             // a loaded section
        {"set", "net.added=iface"},             // a heap section
        {"set", "net.added.proto=none"},
        {"rename", "net.added=renamed"},
        {"delete", "net.renamed"},
    };
    for (const auto &step : steps) {
        int (*op)(uci_context *, uci_ptr *) = strcmp(step[0], "set") == 0        ? uci_set
                                              : strcmp(step[0], "rename") == 0   ? uci_rename
                                              : strcmp(step[0], "delete") == 0   ? uci_delete
                                              : strcmp(step[0], "add_list") == 0 ? uci_add_list
                                                                                 : uci_del_list;
        ASSERT_EQ(change(ctx, op, step[1]), UCI_OK) << step[0] << " " << step[1];
    }
    uci_package *p = uci_lookup_package(ctx, "net");
    EXPECT_EQ(export_text(ctx, p), "\n"
                                   "config a_longer_type 'lan2'\n\toption proto 'dhcpv6-longer'\n"
                                   "\tlist servers 'b'\n\tlist servers 'c'\n\n"
                                   "config iface 'wan'\n\toption extra '1'\n\n");
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);

    // Another writer's file makes the commit merge: the fresh read takes
    // the package's place, the changes replayed onto it.
    uci_context *other = open_context(box.confdir(), box.savedir());
    ASSERT_NE(load(other, "net"), nullptr);
    ASSERT_EQ(change(other, uci_set, "net.wan.mtu=1500"), UCI_OK);
    p = uci_lookup_package(other, "net");
    ASSERT_EQ(uci_commit(other, &p, false), UCI_OK);
    uci_free_context(other);
    p = uci_lookup_package(ctx, "net");
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_NE(export_text(ctx, p).find("option mtu '1500'"), std::string::npos);

    // A revert frees the package and loads it again.
    ASSERT_EQ(change(ctx, uci_set, "net.wan.mtu=9000"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_revert, "net.wan.mtu"), UCI_OK);
    p = uci_lookup_package(ctx, "net");
    EXPECT_NE(export_text(ctx, p).find("option mtu '1500'"), std::string::npos);
    EXPECT_EQ(uci_unload(ctx, p), UCI_OK);
}

// Sections of one type, their options of the same names: a load shares
// the names and types among them, which outlive the records they came
// from and are never rewritten for one of them alone.
TEST(Arena, SharedNamesAndTypesStayWithEachRecord) {
    Sandbox box;
    std::string text;
    for (int i = 0; i < 4; i++)
        text += "config host\n\toption name 'h" + std::to_string(i) + "'\n\toption ip '10.0.0." +
                std::to_string(i) + "'\n";
    box.write("dhcp", text);
    uci_context *ctx = box.context();
    uci_package *p = load(ctx, "dhcp");
    ASSERT_NE(p, nullptr);
    const char *steps[][2] = {
        {"delete", "dhcp.@host[0]"},         // the first, whose strings the rest share
        {"delete", "dhcp.@host[0].name"},    // an option sharing its name
        {"rename", "dhcp.@host[1].ip=addr"}, // the name of one, not of the others
        {"set", "dhcp.@host[1]=hast"},       // a type of the same length, for one
        {"set", "dhcp.@host[1].ip=10.0.0.9"},
    };
    for (const auto &step : steps) {
        int (*op)(uci_context *, uci_ptr *) = strcmp(step[0], "set") == 0      ? uci_set
                                              : strcmp(step[0], "rename") == 0 ? uci_rename
                                                                               : uci_delete;
        ASSERT_EQ(change(ctx, op, step[1]), UCI_OK) << step[0] << " " << step[1];
    }
    EXPECT_EQ(export_text(ctx, p), "\nconfig host\n\toption ip '10.0.0.1'\n\n"
                                   "config hast\n\toption name 'h2'\n\toption addr '10.0.0.2'\n\n"
                                   "config host\n\toption name 'h3'\n\toption ip '10.0.0.9'\n\n");
    EXPECT_EQ(uci_unload(ctx, p), UCI_OK);
}

struct FreedCase {
    const char *what;
    const char *change; // the path given to uci_set, uci_delete or uci_del_list
    int (*op)(uci_context *, uci_ptr *);
    // The loaded record to be freed, found before the change.
    std::function<void *(uci_package *)> record;
};

void PrintTo(const FreedCase &c, std::ostream *os) {
    *os << c.what;
}

uci_section *first_section(uci_package *p) {
    return uci_to_section(p->sections.next);
}

uci_option *first_option(uci_package *p) {
    return uci_to_option(first_section(p)->options.next);
}

class FreedInArena : public ::testing::TestWithParam<FreedCase> {};

// A loaded record freed by a change stays in the arena until the package
// goes; reading it must still be reported as a use after free.
TEST_P(FreedInArena, IsPoisoned) {
#if defined(__SANITIZE_ADDRESS__)
    const FreedCase &c = GetParam();
    Sandbox box;
    box.write("net", "config iface lan\n\toption proto 'static'\n\tlist dns 'a'\n\tlist dns 'b'\n");
    uci_context *ctx = box.context();
    uci_package *p = load(ctx, "net");
    ASSERT_NE(p, nullptr);
    volatile char *record = (volatile char *)c.record(p);
    ASSERT_EQ(change(ctx, c.op, c.change), UCI_OK);
    EXPECT_DEATH((void)record[0], "use-after-poison");
#else
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#endif
}

const FreedCase freed_cases[] = {
    {"deleted option", "net.lan.proto", uci_delete,
     [](uci_package *p) -> void * { return first_option(p); }},
    {"option replaced at another length", "net.lan.proto=dhcp", uci_set,
     [](uci_package *p) -> void * { return first_option(p); }},
    {"deleted list entry", "net.lan.dns=a", uci_del_list,
     [](uci_package *p) -> void * {
         uci_option *dns = uci_to_option(first_section(p)->options.prev);
         return list_to_element(dns->v.list.next);
     }},
    {"deleted section", "net.lan", uci_delete,
     [](uci_package *p) -> void * { return first_section(p); }},
    {"section retyped at another length", "net.lan=interface", uci_set,
     [](uci_package *p) -> void * { return first_section(p); }},
};

INSTANTIATE_TEST_SUITE_P(Records, FreedInArena, ::testing::ValuesIn(freed_cases));

// Past what the load made, the arena's chunk is out of bounds too.
TEST(Arena, SlackIsPoisoned) {
#if defined(__SANITIZE_ADDRESS__)
    Sandbox box;
    box.write("net", "config iface lan\n\toption proto 'static'\n");
    uci_context *ctx = box.context();
    uci_package *p = load(ctx, "net");
    ASSERT_NE(p, nullptr);
    const char *value = first_option(p)->v.string;
    volatile const char *past = value + strlen(value) + 1 + 2 * sizeof(max_align_t);
    EXPECT_DEATH((void)*past, "use-after-poison");
#else
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#endif
}

} // namespace
