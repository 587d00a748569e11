// Lookups by name go through an index kept beside the element lists.  After
// every kind of change that adds, removes, renames, replaces or moves an
// element, each name must still find the first element of that name in
// list order, and names that went must find nothing.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// The first element of LIST named NAME, by walking the list.
uci_element *scan(uci_list *list, const char *name) {
    // Unnamed elements are skipped before strcmp. The walk stops at the first match, so with two
    // elements of one name the earlier one is the answer the index has to agree with.
    uci_element *e;
    uci_foreach_element(list, e) if (e->name && strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Every package, section and option of CTX is found by name, and is the
// first of its name in its list.
void expect_index_matches_lists(uci_context *ctx) {
    uci_element *pe;
    uci_foreach_element(&ctx->root, pe) {
        uci_package *p = uci_to_package(pe);
        // The element being visited is itself in the list, so the scan finds something. Comparing
        // with the scan and not with pe lets a later duplicate pass: its name must resolve to the
        // earlier element.
        ASSERT_EQ(uci_lookup_package(ctx, pe->name), uci_to_package(scan(&ctx->root, pe->name)))
            << pe->name;
        uci_element *se;
        uci_foreach_element(&p->sections, se) {
            uci_section *s = uci_to_section(se);
            ASSERT_EQ(&uci_lookup_section(ctx, p, se->name)->e, scan(&p->sections, se->name))
                << pe->name << "." << se->name;
            uci_element *oe;
            uci_foreach_element(&s->options, oe)
                    ASSERT_EQ(&uci_lookup_option(ctx, s, oe->name)->e, scan(&s->options, oe->name))
                << pe->name << "." << se->name << "." << oe->name;
        }
    }
}

// Every package of CTX is what a lookup of its name resolves to, the first
// one looked up again last: a lookup remembers the package it found, and
// must forget one that goes.
void expect_lookups_find_packages(uci_context *ctx) {
    uci_element *pe;
    auto resolves = [ctx](uci_element *e) {
        std::string path = e->name;
        uci_ptr ptr{};
        ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, path.data(), false), UCI_OK) << path;
        ASSERT_EQ(ptr.p, uci_to_package(e)) << path;
    };
    uci_foreach_element(&ctx->root, pe) {
        ASSERT_NO_FATAL_FAILURE(resolves(pe));
    }
    if (ctx->root.next != &ctx->root) {
        ASSERT_NO_FATAL_FAILURE(resolves(list_to_element(ctx->root.next)));
    }
}

// "PACKAGE[.SECTION[.OPTION]]" resolved through the inline helpers only
// (nothing is loaded): the element, or NULL.
uci_element *find(uci_context *ctx, const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "net.s7.o3" the loop pushes "net" and "s7", moving start to 4 and then 7; the push after
    // it adds "o3". A path without a dot skips the loop and is pushed whole, so parts[0] exists in
    // either case.
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(path.substr(start, dot - start));
    parts.push_back(path.substr(start));
    uci_package *p = uci_lookup_package(ctx, parts[0].c_str());
    if (!p || parts.size() == 1)
        return p ? &p->e : nullptr;
    uci_section *s = uci_lookup_section(ctx, p, parts[1].c_str());
    if (!s || parts.size() == 2)
        return s ? &s->e : nullptr;
    uci_option *o = uci_lookup_option(ctx, s, parts[2].c_str());
    return o ? &o->e : nullptr;
}

// Text is taken by value because uci_lookup_ptr splits its argument in place and leaves ptr
// pointing into it. The copy has to outlive op, which reads names and the value after "=" through
// ptr. If the lookup fails, its code is returned and op is not run.
int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), std::string text) {
    uci_ptr ptr{};
    int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
    return rc != UCI_OK ? rc : op(ctx, &ptr);
}

// A package large enough that its indexes grow several times: sections
// s0..s199 of type t, options o0..o9 each, one list, three anonymous
// sections of type a.
std::string big_config() {
    // This makes 204 sections and 2000 string options; l holds the one list, with entries x and y.
    std::string text;
    for (int i = 0; i < 200; i++) {
        text += "config t s" + std::to_string(i) + "\n";
        for (int j = 0; j < 10; j++)
            text += "\toption o" + std::to_string(j) + " v" + std::to_string(j) + "\n";
    }
    text += "config t l\n\tlist items x\n\tlist items y\n";
    text += "config a\nconfig a\nconfig a\n";
    return text;
}

// A step runs with packages net and other loaded. Afterwards the paths in gone must resolve to
// nothing and those in present to some element, both through find.
struct IndexCase {
    const char *what;
    std::function<void(uci_context *, Sandbox &)> step;
    std::vector<std::string> gone, present;
};

// GoogleTest picks this up by argument-dependent lookup, so it must stay in the namespace of
// IndexCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const IndexCase &c, std::ostream *os) {
    *os << c.what;
}

class IndexConsistency : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexConsistency, AfterStep) {
    const IndexCase &c = GetParam();
    Sandbox box;
    box.write("net", big_config());
    box.write("other", "config t keep\n\toption o v\n");
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    ASSERT_EQ(uci_load(ctx, "other", &p), UCI_OK);
    ASSERT_NO_FATAL_FAILURE(expect_index_matches_lists(ctx));
    ASSERT_NO_FATAL_FAILURE(expect_lookups_find_packages(ctx));
    ASSERT_NO_FATAL_FAILURE(c.step(ctx, box));
    ASSERT_NO_FATAL_FAILURE(expect_index_matches_lists(ctx));
    ASSERT_NO_FATAL_FAILURE(expect_lookups_find_packages(ctx));
    for (const std::string &name : c.gone)
        EXPECT_EQ(find(ctx, name), nullptr) << name;
    for (const std::string &name : c.present)
        EXPECT_NE(find(ctx, name), nullptr) << name;
}

uci_package *package(uci_context *ctx, const char *name) {
    return uci_lookup_package(ctx, name);
}

const IndexCase index_cases[] = {
    {"unload",
     [](uci_context *ctx, Sandbox &) { ASSERT_EQ(uci_unload(ctx, package(ctx, "net")), UCI_OK); },
     {"net", "net.s0"},
     {"other.keep.o"}},
    {"unload and load again",
     [](uci_context *ctx, Sandbox &) {
         uci_package *old = package(ctx, "net");
         ASSERT_EQ(uci_unload(ctx, old), UCI_OK);
         uci_package *p = nullptr;
         ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
         // The index must give the newly loaded record, not the one freed by the unload.
         EXPECT_EQ(package(ctx, "net"), p);
     },
     {},
     {"net.s199.o9", "other.keep"}},
    {"unload the first of two, load it again after the other",
     [](uci_context *ctx, Sandbox &) {
         ASSERT_EQ(uci_unload(ctx, package(ctx, "net")), UCI_OK);
         ASSERT_EQ(uci_unload(ctx, package(ctx, "other")), UCI_OK);
         uci_package *p = nullptr;
         // The packages were first loaded as net, other; they now stand as other, net, so the
         // order of the list changes along with its records.
         ASSERT_EQ(uci_load(ctx, "other", &p), UCI_OK);
         ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
     },
     {},
     {"net.s5.o5", "other.keep.o"}},
    {"rename a section and an option",
     [](uci_context *ctx, Sandbox &) {
         ASSERT_EQ(change(ctx, uci_rename, "net.s7=moved"), UCI_OK);
         // The path uses the section's new name, so this step already depends on the index having
         // followed the first rename.
         ASSERT_EQ(change(ctx, uci_rename, "net.moved.o3=renamed"), UCI_OK);
     },
     {"net.s7", "net.moved.o3"},
     {"net.moved.renamed", "net.moved.o4"}},
    {"delete sections and options",
     [](uci_context *ctx, Sandbox &) {
         // The even sections s0 to s198 go, 100 in all, which leaves gaps throughout the index
         // while their odd neighbours must stay reachable.
         for (int i = 0; i < 200; i += 2)
             ASSERT_EQ(change(ctx, uci_delete, "net.s" + std::to_string(i)), UCI_OK);
         ASSERT_EQ(change(ctx, uci_delete, "net.s1.o0"), UCI_OK);
     },
     {"net.s0", "net.s198", "net.s1.o0"},
     {"net.s199", "net.s1.o1"}},
    {"delete the last list entries, then the emptied list",
     [](uci_context *ctx, Sandbox &) {
         // Here the value names the entry to remove, while uci_delete below takes it as a
         // position: with x gone, y is entry 0. The option then remains as an empty list that must
         // still be found, until a delete without a value removes it.
         ASSERT_EQ(change(ctx, uci_del_list, "net.l.items=x"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_delete, "net.l.items=0"), UCI_OK);
         ASSERT_NE(find(ctx, "net.l.items"), nullptr);
         ASSERT_EQ(change(ctx, uci_delete, "net.l.items"), UCI_OK);
     },
     {"net.l.items"},
     {"net.l"}},
    {"replace records: type and value of another length, string to list",
     [](uci_context *ctx, Sandbox &) {
         ASSERT_EQ(change(ctx, uci_set, "net.s3=much_longer_type"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_set, "net.s3.o1=a much longer value"), UCI_OK);
         // o2 held the string v2 and becomes a list; the next line goes the other way and turns
         // the list items into a string.
         ASSERT_EQ(change(ctx, uci_add_list, "net.s3.o2=entry"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_set, "net.l.items=string again"), UCI_OK);
     },
     {},
     {"net.s3.o1", "net.s3.o2", "net.l.items"}},
    {"reorder sections",
     [](uci_context *ctx, Sandbox &) {
         uci_package *p = package(ctx, "net");
         ASSERT_EQ(uci_reorder_section(ctx, uci_lookup_section(ctx, p, "s150"), 0), UCI_OK);
         // Position 1000 is past the end of the 204 sections, so s0 lands last, behind the
         // anonymous ones. The list is circular, so the head's next is the first section and its
         // prev the last.
         ASSERT_EQ(uci_reorder_section(ctx, uci_lookup_section(ctx, p, "s0"), 1000), UCI_OK);
         EXPECT_STREQ(list_to_element(p->sections.next)->name, "s150");
         EXPECT_STREQ(list_to_element(p->sections.prev)->name, "s0");
     },
     {},
     {"net.s150", "net.s0"}},
    {"add sections and options",
     [](uci_context *ctx, Sandbox &) {
         uci_section *s = nullptr;
         // Sections grow from 204 to 504 here, and s9 from 10 options to 110 below, so both kinds
         // of index must grow after the load as well.
         for (int i = 0; i < 300; i++)
             ASSERT_EQ(uci_add_section(ctx, package(ctx, "net"), "a", &s), UCI_OK);
         for (int i = 0; i < 100; i++)
             ASSERT_EQ(change(ctx, uci_set, "net.s9.n" + std::to_string(i) + "=v"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_set, "net.fresh=t"), UCI_OK);
     },
     {},
     {"net.s9.n99", "net.fresh"}},
    {"commit replaces the package",
     [](uci_context *ctx, Sandbox &) {
         ASSERT_EQ(change(ctx, uci_delete, "net.s4"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_rename, "net.s5=five"), UCI_OK);
         uci_package *p = package(ctx, "net");
         // Commit takes the address of p because it may put another package there. With s4 deleted
         // the file has one section fewer, so the generated names of the three anonymous sections
         // move down by one: cfgccb606 goes and cfgc9b606 appears.
         ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
         EXPECT_EQ(package(ctx, "net"), p);
     },
     // Anonymous sections take the names a load of the new file gives them.
     {"net.s4", "net.s5", "net.cfgccb606"},
     {"net.five.o0", "net.cfgc9b606", "net.cfgcbb606"}},
    {"revert replaces the package",
     [](uci_context *ctx, Sandbox &) {
         ASSERT_EQ(change(ctx, uci_delete, "net.s4"), UCI_OK);
         ASSERT_EQ(change(ctx, uci_set, "net.s9.n=v"), UCI_OK);
         uci_package *p = package(ctx, "net");
         // Saving first means the revert has to discard changes already written to the save
         // directory, not just those pending in memory. Both the deletion of s4 and the new option
         // n must be undone.
         ASSERT_EQ(uci_save(ctx, p), UCI_OK);
         uci_ptr ptr{};
         char text[] = "net";
         ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, false), UCI_OK);
         ASSERT_EQ(uci_revert(ctx, &ptr), UCI_OK);
         EXPECT_EQ(package(ctx, "net"), ptr.p);
     },
     {"net.s9.n"},
     {"net.s4.o0"}},
    {"a short list with a duplicate name grows long enough for a table",
     [](uci_context *ctx, Sandbox &) {
         // The anonymous second section is given the first one's name.
         uci_package *p = nullptr;
         ASSERT_EQ(import_text(ctx, "grow", "config t cfg02b619\nconfig t\n", &p), UCI_OK);
         uci_section *named = uci_lookup_section(ctx, p, "cfg02b619");
         ASSERT_TRUE(named && !named->anonymous);
         // The list grows from 2 sections to 42. Whatever order the table is filled in, the shared
         // name must still give the named section, which comes first.
         for (int i = 0; i < 40; i++)
             ASSERT_EQ(change(ctx, uci_set, "grow.n" + std::to_string(i) + "=t"), UCI_OK);
         EXPECT_EQ(uci_lookup_section(ctx, p, "cfg02b619"), named);
         // Deleting the first holder of the name must uncover the second, not lose the name. That
         // is why the path is listed as present, and why the section left is checked to be
         // anonymous.
         ASSERT_EQ(change(ctx, uci_delete, "grow.cfg02b619"), UCI_OK);
         uci_section *left = uci_lookup_section(ctx, p, "cfg02b619");
         ASSERT_TRUE(left);
         EXPECT_TRUE(left->anonymous);
     },
     {},
     {"grow.n39", "grow.cfg02b619"}},
    {"two names of one hash, in a table of sections and one of options",
     [](uci_context *ctx, Sandbox &) {
         // h84337 and h1340180 hash alike: a lookup of either meets the
         // other's slot on its way.
         for (const char *name : {"h84337", "h1340180"}) {
             ASSERT_EQ(change(ctx, uci_set, std::string("net.") + name + "=t"), UCI_OK);
             ASSERT_EQ(change(ctx, uci_set, std::string("net.s9.") + name + "=v"), UCI_OK);
         }
         for (const char *name : {"net.h84337", "net.h1340180", "net.s9.h84337", "net.s9.h1340180"})
             EXPECT_STREQ(find(ctx, name)->name, strrchr(name, '.') + 1);
         ASSERT_EQ(change(ctx, uci_delete, "net.h84337"), UCI_OK);
     },
     {"net.h84337"},
     {"net.h1340180", "net.s9.h84337", "net.s9.h1340180"}},
    {"failed import leaves no package behind",
     [](uci_context *ctx, Sandbox &) {
         // Package x is complete once "package y" begins, so it stays. The error comes while y is
         // being read, and y must not remain reachable by name.
         EXPECT_EQ(
             import_text(ctx, "x", "config t a\npackage y\nconfig t b\nbogus\n", nullptr, false),
             UCI_ERR_PARSE);
     },
     {"y"},
     {"x.a", "net.s0"}},
};

// The Engine prefix makes the generated suite Engine/IndexConsistency, which keeps it apart from
// the plain tests below that use the bare suite name.
INSTANTIATE_TEST_SUITE_P(Engine, IndexConsistency, ::testing::ValuesIn(index_cases));

// A rename to a sibling's name would leave two elements of one name, of
// which lookups could reach only one: it is refused and nothing moves.
TEST(IndexConsistency, RenameToATakenNameIsRefused) {
    Sandbox box;
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(ctx, "dup", "config t x\n\toption n 1\n\toption m 2\n", &p), UCI_OK);
    uci_section *first = uci_lookup_section(ctx, p, "x");
    uci_section *added = nullptr;
    ASSERT_EQ(uci_add_section(ctx, p, "t", &added), UCI_OK);
    // The added section is anonymous, so the taken name is read from its record. The option rename
    // after it tries the same clash one level down.
    EXPECT_EQ(change(ctx, uci_rename, std::string("dup.x=") + added->e.name), UCI_ERR_DUPLICATE);
    EXPECT_EQ(change(ctx, uci_rename, "dup.x.n=m"), UCI_ERR_DUPLICATE);
    EXPECT_EQ(uci_lookup_section(ctx, p, "x"), first);
    EXPECT_STREQ(uci_lookup_option_string(ctx, first, "n"), "1");
    EXPECT_STREQ(uci_lookup_option_string(ctx, first, "m"), "2");
    ASSERT_NO_FATAL_FAILURE(expect_index_matches_lists(ctx));
}

// A type of another length gives the section a new record: a lookup record
// that held the old record's name (as an extended lookup leaves it) holds
// the new one's.
TEST(IndexConsistency, TypeChangeKeepsTheLookupRecordsSectionName) {
    Sandbox box;
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(ctx, "ty", "config t\n\toption o v\n", &p), UCI_OK);
    // The lookup is written out here because the test must inspect ptr after the set, and change()
    // keeps its own to itself.
    uci_ptr ptr{};
    char text[] = "ty.@t[0]=a_much_longer_type";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, text, true), UCI_OK);
    // This is a copy of the characters, since the record that ptr.section points into may be gone
    // after the set.
    std::string name = ptr.section;
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    // Both sides are char pointers, so this compares addresses: ptr.section must point at the new
    // record's own name. The next line has a std::string on one side and compares the text, which
    // must not have changed.
    EXPECT_EQ(ptr.section, ptr.s->e.name);
    EXPECT_EQ(name, ptr.section);
    EXPECT_STREQ(ptr.s->type, "a_much_longer_type");
    EXPECT_EQ(uci_lookup_section(ctx, p, name.c_str()), ptr.s);
}

} // namespace
