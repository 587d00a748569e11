// NULL and hostile arguments to the public functions: an error code (or a
// harmless no-op for the functions without one), never a crash, and
// nothing changed in the tree, the pending changes or the files.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// The function gets the context and the loaded package net, makes one bad call and returns its
// code; the checks common to the cases are in the test body.
struct NullCase {
    const char *what;
    std::function<int(uci_context *ctx, uci_package *p)> call;
};

void PrintTo(const NullCase &c, std::ostream *os) {
    *os << c.what;
}

class NullArgument : public ::testing::TestWithParam<NullCase> {};

// Each call gets a NULL where a pointer is expected, and fails with
// UCI_ERR_INVAL, in ctx->err as well, leaving the package as it was.
TEST_P(NullArgument, IsAnInvalidArgument) {
    Sandbox box;
    // An option and a list are both present, so the export below would show damage to either kind.
    box.write("net", "config iface lan\n\toption proto static\n\tlist dns a\n");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    // The snapshot is itself an export, because the exporter adds quotes and blank lines and its
    // text would never equal the file as written above.
    const std::string before = export_text(ctx, p);
    EXPECT_EQ(GetParam().call(ctx, p), UCI_ERR_INVAL);
    EXPECT_EQ(ctx->err, UCI_ERR_INVAL);
    EXPECT_EQ(export_text(ctx, p), before);
    // The package's delta list holds changes not yet saved. This catches a call that records a
    // change first and only then fails.
    EXPECT_TRUE(uci_list_empty(&p->delta));
    // Checks the save directory separately, since a call could write a delta file without leaving
    // anything in memory.
    EXPECT_EQ(read_file(box.savedir() + "/net"), "");
}

// A record whose names are filled in by hand and not yet looked up.
uci_ptr names(const char *package, const char *section, const char *option, const char *value) {
    // Zeroing leaves the flags and the package, section and option pointers clear, which marks the
    // record as not looked up. Only pointers are stored, so the strings passed in must outlive the
    // record; the callers pass literals or strings that stay alive for the call.
    uci_ptr ptr{};
    ptr.package = package;
    ptr.section = section;
    ptr.option = option;
    ptr.value = value;
    return ptr;
}

// The NULL is either an argument itself or a field of a record built by names(). In the second
// kind the fields that are set name things that exist in net, or a new value for them, so the
// missing field is what the call has to object to.
const NullCase null_cases[] = {
    {"import without a stream",
     [](uci_context *ctx, uci_package *) {
         uci_package *out = nullptr;
         // The result pointer and the name are valid here, which leaves the stream as the only
         // reason to fail.
         return uci_import(ctx, nullptr, "x", &out, true);
     }},
    {"export without a stream",
     [](uci_context *ctx, uci_package *p) { return uci_export(ctx, nullptr, p, true); }},
    {"load without a name",
     [](uci_context *ctx, uci_package *) {
         uci_package *out = nullptr;
         return uci_load(ctx, nullptr, &out);
     }},
    {"unload without a package",
     [](uci_context *ctx, uci_package *) { return uci_unload(ctx, nullptr); }},
    {"lookup without a record",
     [](uci_context *ctx, uci_package *) { return uci_lookup_ptr(ctx, nullptr, nullptr, true); }},
    {"lookup without a package name",
     [](uci_context *ctx, uci_package *) {
         // The record has no package name and the string that could supply one is NULL too, so
         // there is nothing to look up even though section and option are named.
         uci_ptr ptr = names(nullptr, "lan", "proto", nullptr);
         return uci_lookup_ptr(ctx, &ptr, nullptr, false);
     }},
    {"parse_ptr without a record",
     [](uci_context *ctx, uci_package *) {
         char text[] = "net.lan";
         return uci_parse_ptr(ctx, nullptr, text);
     }},
    {"parse_ptr without a string",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr{};
         return uci_parse_ptr(ctx, &ptr, nullptr);
     }},
    {"lookup_next without a result",
     [](uci_context *ctx, uci_package *p) {
         return uci_lookup_next(ctx, nullptr, &p->sections, "lan");
     }},
    {"lookup_next without a name",
     [](uci_context *ctx, uci_package *p) {
         uci_element *e = nullptr;
         return uci_lookup_next(ctx, &e, &p->sections, nullptr);
     }},
    {"lookup_next without a list",
     [](uci_context *ctx, uci_package *) {
         uci_element *e = nullptr;
         return uci_lookup_next(ctx, &e, nullptr, "lan");
     }},
    {"set without a record", [](uci_context *ctx, uci_package *) { return uci_set(ctx, nullptr); }},
    {"set without a value",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr = names("net", "lan", "proto", nullptr);
         return uci_set(ctx, &ptr);
     }},
    {"set an option without a section",
     [](uci_context *ctx, uci_package *) {
         // An option needs a section to belong to. Package, option and value are all given, so the
         // call must notice the gap in the middle.
         uci_ptr ptr = names("net", nullptr, "proto", "x");
         return uci_set(ctx, &ptr);
     }},
    {"add_list without a record",
     [](uci_context *ctx, uci_package *) { return uci_add_list(ctx, nullptr); }},
    {"add_list without an option name",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr = names("net", "lan", nullptr, "x");
         return uci_add_list(ctx, &ptr);
     }},
    {"add_list without a value",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr = names("net", "lan", "dns", nullptr);
         return uci_add_list(ctx, &ptr);
     }},
    {"del_list without a record",
     [](uci_context *ctx, uci_package *) { return uci_del_list(ctx, nullptr); }},
    {"del_list without a value",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr = names("net", "lan", "dns", nullptr);
         return uci_del_list(ctx, &ptr);
     }},
    {"delete without a record",
     [](uci_context *ctx, uci_package *) { return uci_delete(ctx, nullptr); }},
    {"delete a whole package",
     [](uci_context *ctx, uci_package *) {
         // With only the package named, the record selects neither a section nor an option, and
         // deletion must refuse it rather than empty the package.
         uci_ptr ptr = names("net", nullptr, nullptr, nullptr);
         return uci_delete(ctx, &ptr);
     }},
    {"rename without a record",
     [](uci_context *ctx, uci_package *) { return uci_rename(ctx, nullptr); }},
    {"rename without a value",
     [](uci_context *ctx, uci_package *) {
         uci_ptr ptr = names("net", "lan", nullptr, nullptr);
         return uci_rename(ctx, &ptr);
     }},
    {"reorder without a section",
     [](uci_context *ctx, uci_package *) { return uci_reorder_section(ctx, nullptr, 0); }},
    {"add_section without a package",
     [](uci_context *ctx, uci_package *) {
         uci_section *s = nullptr;
         return uci_add_section(ctx, nullptr, "t", &s);
     }},
    {"add_section without a type",
     [](uci_context *ctx, uci_package *p) {
         uci_section *s = nullptr;
         return uci_add_section(ctx, p, nullptr, &s);
     }},
    {"add_section without a result",
     [](uci_context *ctx, uci_package *p) { return uci_add_section(ctx, p, "t", nullptr); }},
    {"save without a package",
     [](uci_context *ctx, uci_package *) { return uci_save(ctx, nullptr); }},
    {"commit without a package handle",
     [](uci_context *ctx, uci_package *) { return uci_commit(ctx, nullptr, false); }},
    {"commit of a NULL package",
     [](uci_context *ctx, uci_package *) {
         // Here the handle is valid but the package it points to is NULL, which is a separate
         // check from the NULL handle in the case above.
         uci_package *none = nullptr;
         return uci_logged_commit(ctx, &none, true);
     }},
    {"revert without a record",
     [](uci_context *ctx, uci_package *) { return uci_revert(ctx, nullptr); }},
    {"list_configs without a result",
     [](uci_context *ctx, uci_package *) { return uci_list_configs(ctx, nullptr); }},
    {"set_confdir(NULL)",
     [](uci_context *ctx, uci_package *) { return uci_set_confdir(ctx, nullptr); }},
    {"set_savedir(NULL)",
     [](uci_context *ctx, uci_package *) { return uci_set_savedir(ctx, nullptr); }},
    {"add_delta_path(NULL)",
     [](uci_context *ctx, uci_package *) { return uci_add_delta_path(ctx, nullptr); }},
    {"set_backend(NULL)",
     [](uci_context *ctx, uci_package *) { return uci_set_backend(ctx, nullptr); }},
    {"parse_argument without a stream",
     [](uci_context *ctx, uci_package *) {
         char *str = nullptr, *result = nullptr;
         return uci_parse_argument(ctx, nullptr, &str, &result);
     }},
    {"parse_argument without results",
     [](uci_context *ctx, uci_package *) {
         // The stream is a real one, so the call must fail on its missing result pointers. It
         // should do so before reading, as a read from standard input could block the run.
         return uci_parse_argument(ctx, stdin, nullptr, nullptr);
     }},
};

INSTANTIATE_TEST_SUITE_P(Engine, NullArgument, ::testing::ValuesIn(null_cases));

// Every function with a context parameter returns UCI_ERR_INVAL for a NULL
// context; the others ignore NULL.
TEST(NullContext, EveryFunction) {
    // p and s stay NULL throughout, so calls such as uci_unload get two NULLs. That does not blur
    // the result, as either one alone gives UCI_ERR_INVAL.
    uci_package *p = nullptr;
    uci_ptr ptr{};
    uci_element *e = nullptr;
    uci_section *s = nullptr;
    char **list = nullptr;
    char *str = nullptr, *result = nullptr;
    char text[] = "net";
    // Collecting the codes first lets one loop check them all. The number in a failure message is
    // the position in this list counted from zero, so "call 3" is uci_unload.
    const int results[] = {
        uci_import(nullptr, stdin, "x", &p, true),
        uci_export(nullptr, stdout, nullptr, false),
        uci_load(nullptr, "net", &p),
        uci_unload(nullptr, p),
        uci_lookup_ptr(nullptr, &ptr, text, true),
        uci_parse_ptr(nullptr, &ptr, text),
        uci_lookup_next(nullptr, &e, nullptr, "x"),
        uci_set(nullptr, &ptr),
        uci_add_list(nullptr, &ptr),
        uci_del_list(nullptr, &ptr),
        uci_delete(nullptr, &ptr),
        uci_rename(nullptr, &ptr),
        uci_reorder_section(nullptr, s, 0),
        uci_add_section(nullptr, p, "t", &s),
        uci_save(nullptr, p),
        uci_commit(nullptr, &p, false),
        uci_logged_commit(nullptr, &p, false),
        uci_revert(nullptr, &ptr),
        uci_list_configs(nullptr, &list),
        uci_set_confdir(nullptr, "/tmp"),
        uci_set_savedir(nullptr, "/tmp"),
        uci_set_conf2dir(nullptr, "/tmp"),
        uci_add_delta_path(nullptr, "/tmp"),
        uci_set_backend(nullptr, "file"),
        uci_parse_argument(nullptr, stdin, &str, &result),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; i++)
        EXPECT_EQ(results[i], UCI_ERR_INVAL) << "call " << i;
    // This function returns nothing, so the check is simply that the test gets past the call.
    uci_free_context(nullptr);
    EXPECT_FALSE(uci_validate_text(nullptr));
    // No section, no option table and a count of zero: there is nothing to read or fill, and the
    // call must return without touching its pointers.
    uci_parse_section(nullptr, nullptr, 0, nullptr);
    // With a count of 2 but no section and no option descriptions, the call must neither crash nor
    // store anything in the result table.
    uci_option *tb[2] = {nullptr, nullptr};
    uci_parse_section(nullptr, nullptr, 2, tb);
    EXPECT_EQ(tb[0], nullptr);
    // A missing table hashes like a table of NULL entries. The counts differ (3 and 2) to show
    // that empty entries add nothing to the hash, whatever their number.
    EXPECT_EQ(uci_hash_options(nullptr, 3), uci_hash_options(tb, 2));
}

struct HostileCase {
    const char *what;
    // Looked up by string with extended syntax, then passed to OP.
    std::string text;
    // Runs only if the lookup of the text succeeded.
    int (*op)(uci_context *, uci_ptr *);
    // The code of whichever stage refuses the text, the lookup or the operation; ctx->err must
    // hold the same one.
    int rc;
};

void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.what;
}

class HostileChange : public ::testing::TestWithParam<HostileCase> {};

// Names, types and values a file could not hold are refused before they
// reach the tree, the pending changes or a file.
TEST_P(HostileChange, IsRefusedAndChangesNothing) {
    const HostileCase &c = GetParam();
    Sandbox box;
    // Two sections, and two options in the first, give the rename cases a sibling to collide with:
    // wan for a section and dns for an option.
    box.write("net", "config iface lan\n\toption proto static\n\tlist dns a\nconfig iface wan\n");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    const std::string before = export_text(ctx, p);
    uci_ptr ptr{};
    // The lookup needs a writable string, while the parameter is const and shared, so each run
    // works on its own copy.
    std::string text = c.text;
    int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
    // A refusal may come from either stage. The value with a control byte shows this: as a lookup
    // string it gives UCI_ERR_PARSE, while uci_set gives UCI_ERR_INVAL for such a value in a
    // record filled by hand.
    if (rc == UCI_OK)
        rc = c.op(ctx, &ptr);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(ctx->err, c.rc);
    EXPECT_EQ(export_text(ctx, p), before);
    EXPECT_TRUE(uci_list_empty(&p->delta));
    // With nothing pending the commit succeeds and must leave the file alone. The comparison is
    // with the original, unquoted text, so even a rewrite with the same content would be noticed,
    // as the exporter would write 'lan' in quotes.
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")),
              "config iface lan\n\toption proto static\n\tlist dns a\nconfig iface wan\n");
}

// The index cases depend on net having two iface sections. Index 5 matches neither. Index 1x would
// select wan if parsing stopped at the first non-digit. 4294967296 is 2 to the power 32, which cut
// down to a 32-bit int becomes 0 and would select lan. Each must be an error and not a change to
// the wrong section. The control-byte literal is split because the b after \x01 would otherwise be
// read as a third hex digit.
const HostileCase hostile_cases[] = {
    {"section name with a dash", "net.bad-name=iface", uci_set, UCI_ERR_INVAL},
    {"empty section name", "net.=iface", uci_set, UCI_ERR_INVAL},
    {"extended section that matched nothing", "net.@iface[5]=iface", uci_set, UCI_ERR_INVAL},
    {"type with a space", "net.lan=a b", uci_set, UCI_ERR_INVAL},
    {"type with a newline", "net.lan=a\nb", uci_set, UCI_ERR_INVAL},
    {"value with a control byte",
     "net.lan.proto=a\x01"
     "b",
     uci_set, UCI_ERR_PARSE},
    {"rename to a dashed name", "net.lan=bad-name", uci_rename, UCI_ERR_INVAL},
    {"rename to an empty name", "net.lan.proto=", uci_rename, UCI_ERR_INVAL},
    {"rename to a sibling's name", "net.lan=wan", uci_rename, UCI_ERR_DUPLICATE},
    {"rename an option to a sibling's name", "net.lan.proto=dns", uci_rename, UCI_ERR_DUPLICATE},
    {"add_list on a section", "net.lan=x", uci_add_list, UCI_ERR_INVAL},
    {"add_list in a missing section", "net.nope.dns=x", uci_add_list, UCI_ERR_INVAL},
    {"delete with a non-numeric index", "net.lan.dns=abc", uci_delete, UCI_ERR_INVAL},
    {"delete a missing option", "net.lan.nope", uci_delete, UCI_ERR_NOTFOUND},
    {"rename a missing section", "net.nope=x", uci_rename, UCI_ERR_NOTFOUND},
    {"extended syntax with a bad index", "net.@iface[1x].proto=x", uci_set, UCI_ERR_INVAL},
    {"index that does not fit an int", "net.@iface[4294967296].proto=x", uci_set, UCI_ERR_INVAL},
};

INSTANTIATE_TEST_SUITE_P(Engine, HostileChange, ::testing::ValuesIn(hostile_cases));

// Options by names that a lookup string cannot carry.
TEST(HostileChange, OptionNamesSetByHand) {
    // A lookup string uses the dot as separator and is checked while it is parsed, so these names
    // go straight into the record to reach the checks in the change functions themselves.
    Sandbox box;
    box.write("net", "config iface lan\n");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    // The empty name is different from a NULL one: the field is set, so the call must look at its
    // content. The last name is a non-ASCII letter in UTF-8.
    for (const char *name : {"bad.opt", "", "a b", "x-y", "\xc3\xa9"}) {
        uci_ptr ptr = names("net", "lan", name, "v");
        EXPECT_EQ(uci_set(ctx, &ptr), UCI_ERR_INVAL) << name;
        // The record is built afresh so that uci_add_list does not start from anything uci_set may
        // have filled in before it failed.
        ptr = names("net", "lan", name, "v");
        EXPECT_EQ(uci_add_list(ctx, &ptr), UCI_ERR_INVAL) << name;
    }
    // Control bytes in otherwise plain values: one in the middle, one at the start and one at the
    // end, so a check of only part of the string would let one through.
    for (const char *value : {"a\x01"
                              "b",
                              "\x1b[2J", "bell\a"}) {
        uci_ptr ptr = names("net", "lan", "proto", value);
        EXPECT_EQ(uci_set(ctx, &ptr), UCI_ERR_INVAL) << value;
        ptr = names("net", "lan", "dns", value);
        EXPECT_EQ(uci_add_list(ctx, &ptr), UCI_ERR_INVAL) << value;
    }
    uci_section *s = nullptr;
    // Types are passed as a direct argument, without a record. Besides the empty string and the
    // space, the list covers the DEL byte and a trailing tab.
    for (const char *type : {"", "a b", "t\x7f", "tab\t"})
        EXPECT_EQ(uci_add_section(ctx, p, type, &s), UCI_ERR_INVAL) << type;
    // Checked once after all the refused calls, 20 in total (5 names and 3 values through two
    // functions each, and 4 types), so a trace left by any of them fails here.
    EXPECT_EQ(export_text(ctx, p), "\nconfig iface 'lan'\n\n");
    EXPECT_TRUE(uci_list_empty(&p->delta));
}

// Package names that would reach outside the configuration directory, or
// could not name a file in it, load nothing.
TEST(HostilePackageName, LoadsNothing) {
    Sandbox box;
    box.write("net", "config iface lan\n");
    // The directory has to exist so that sub/../net leads to the real file net. The expected "not
    // found" then comes from the form of the name and not from a broken path.
    mkdir((box.confdir() + "/sub").c_str(), 0755);
    uci_context *ctx = box.context();
    const std::string outside = box.root() + "/outside";
    FILE *f = fopen(outside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The content is a valid package, so following a path to this file would load it and the test
    // would see a package where it expects none.
    fputs("config t s\n", f);
    fclose(f);
    // The two codes separate names with characters no package name may have, or none at all
    // (UCI_ERR_INVAL), from names that pass that check but must not lead to a file
    // (UCI_ERR_NOTFOUND). The latter include 65536-byte names, far longer than a usual path limit.
    const struct {
        std::string name;
        int rc;
    } cases[] = {
        {"", UCI_ERR_INVAL},
        {"a b", UCI_ERR_INVAL},
        {"tab\there", UCI_ERR_INVAL},
        {"\x01", UCI_ERR_INVAL},
        {"..", UCI_ERR_NOTFOUND},
        {"../outside", UCI_ERR_NOTFOUND},
        {"sub/../net", UCI_ERR_NOTFOUND},
        {"sub/../../outside", UCI_ERR_NOTFOUND},
        {outside, UCI_ERR_NOTFOUND},
        {".hidden", UCI_ERR_NOTFOUND},
        {std::string(65536, 'n'), UCI_ERR_NOTFOUND},
        {std::string(65536, '/'), UCI_ERR_NOTFOUND},
    };
    for (const auto &c : cases) {
        uci_package *p = nullptr;
        // The message shows at most 40 characters, since two of the names are 65536 bytes long.
        EXPECT_EQ(uci_load(ctx, c.name.c_str(), &p), c.rc) << c.name.substr(0, 40);
        EXPECT_EQ(p, nullptr);
        uci_ptr ptr{};
        // The name is put into the record directly because a lookup string would be split at its
        // dots. Both ways of loading must then give the same code for the same name.
        ptr.package = c.name.c_str();
        EXPECT_EQ(uci_lookup_ptr(ctx, &ptr, nullptr, false), c.rc) << c.name.substr(0, 40);
        // The root list holds the context's loaded packages. Checking it inside the loop ties a
        // leftover to the name that caused it and keeps one round from affecting the next.
        EXPECT_TRUE(uci_list_empty(&ctx->root));
    }
}

} // namespace
