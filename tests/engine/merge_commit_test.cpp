// A commit whose file another writer rewrote since the load reads it again
// and merges the caller's changes into it.  The file written and the
// package handed back must be what the merge gives, and a merge that fails
// must leave the caller's package as it was, records, order and name
// lookups included.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_records.h"
#include "sandbox.h"

namespace {

using test_support::list_length;
using test_support::package_records;

// Extra named sections at the end: with them the package's sections are
// many enough to have a name table, without them they are looked up by
// walking the list.
std::string padding(int count) {
    std::string text;
    for (int i = 0; i < count; i++)
        text +=
            "\nconfig pad 'p" + std::to_string(i) + "'\n\toption v '" + std::to_string(i) + "'\n";
    return text;
}

const char kLoaded[] =
    "\nconfig iface 'lan'\n\toption proto 'static'\n\tlist dns 'a'\n\tlist dns 'b'\n"
    "\nconfig iface 'wan'\n\toption proto 'dhcp'\n"
    "\nconfig iface 'guest'\n\toption proto 'static'\n"
    "\nconfig iface 'vpn'\n\toption proto 'none'\n"
    "\nconfig host 'h1'\n\toption name 'x'\n"
    "\nconfig host 'h2'\n\toption name 'y'\n"
    "\nconfig host 'h3'\n\toption name 'z'\n"
    "\nconfig rule\n\toption name 'r0'\n"
    "\nconfig rule\n\toption name 'r1'\n"
    "\nconfig rule\n\toption name 'r2'\n"
    "\nconfig rule\n\toption name 'r3'\n";

// The other writer changed wan, deleted guest, added iot, moved h3 up and
// wrote vpn in two parts; the rules keep their places.
const char kRewritten[] =
    "\nconfig iface 'lan'\n\toption proto 'static'\n\tlist dns 'a'\n\tlist dns 'b'\n"
    "\nconfig iface 'iot'\n\toption proto 'static'\n"
    "\nconfig iface 'wan'\n\toption proto 'pppoe'\n"
    "\nconfig iface 'vpn'\n\toption proto 'none'\n"
    "\nconfig host 'h3'\n\toption name 'z'\n"
    "\nconfig host 'h1'\n\toption name 'x'\n"
    "\nconfig host 'h2'\n\toption name 'y'\n"
    "\nconfig iface 'vpn'\n\toption mtu '1400'\n"
    "\nconfig rule\n\toption name 'r0'\n"
    "\nconfig rule\n\toption name 'r1'\n"
    "\nconfig rule\n\toption name 'r2'\n"
    "\nconfig rule\n\toption name 'r3'\n";

// kRewritten with the caller's changes (lan's mtu, saved, and third DNS
// server, h2 and the first rule deleted, the second rule renamed) and the
// lines a second context saved (h1 changed, h3 deleted, the last rule
// renamed).
const char kMerged[] =
    "\nconfig iface 'lan'\n\toption proto 'static'\n\tlist dns 'a'\n\tlist dns 'b'\n"
    "\tlist dns 'c'\n\toption mtu '1500'\n"
    "\nconfig iface 'iot'\n\toption proto 'static'\n"
    "\nconfig iface 'wan'\n\toption proto 'pppoe'\n"
    "\nconfig iface 'vpn'\n\toption proto 'none'\n\toption mtu '1400'\n"
    "\nconfig host 'h1'\n\toption name 'x1'\n"
    "\nconfig rule 'ssh'\n\toption name 'r1'\n"
    "\nconfig rule\n\toption name 'r2'\n"
    "\nconfig rule 'last'\n\toption name 'r3'\n";

int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), std::string text) {
    uci_ptr ptr{};
    int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
    return rc != UCI_OK ? rc : op(ctx, &ptr);
}

// The caller's changes, one saved, the others pending, and a second
// context's saved ones.
void make_changes(uci_context *ctx, uci_package *p) {
    ASSERT_EQ(change(ctx, uci_set, "net.lan.mtu=1500"), UCI_OK);
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    ASSERT_EQ(change(ctx, uci_add_list, "net.lan.dns=c"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_delete, "net.h2"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_rename, "net.@rule[1]=ssh"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_delete, "net.@rule[0]"), UCI_OK);
    // Saved by a second context, which loaded the file the caller did: the
    // caller's package has none of it.
    uci_context *other = uci_alloc_context();
    uci_set_confdir(other, ctx->confdir);
    uci_set_savedir(other, ctx->savedir);
    uci_package *q = nullptr;
    ASSERT_EQ(uci_load(other, "net", &q), UCI_OK);
    ASSERT_EQ(change(other, uci_set, "net.h1.name=x1"), UCI_OK);
    ASSERT_EQ(change(other, uci_delete, "net.h3"), UCI_OK);
    ASSERT_EQ(change(other, uci_rename, "net.@rule[3]=last"), UCI_OK);
    ASSERT_EQ(uci_save(other, q), UCI_OK);
    uci_free_context(other);
}

// Every section with its generated name, anonymity, type and options.
std::string describe(uci_package *p) {
    std::string out;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        out += std::string(se->name) + (s->anonymous ? " (anonymous) " : " ") + s->type + "\n";
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            out += std::string("  ") + oe->name + " =";
            if (o->type == UCI_TYPE_STRING) {
                out += std::string(" ") + o->v.string + "\n";
                continue;
            }
            uci_element *item;
            uci_foreach_element(&o->v.list, item) out += std::string(" [") + item->name + "]";
            out += "\n";
        }
    }
    return out;
}

// Each section and option is found by name, as the first of its name.
void expect_lookups_match(uci_context *ctx, uci_package *p) {
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_element *first = nullptr;
        uci_foreach_element(&p->sections, first) if (strcmp(first->name, se->name) == 0) break;
        uci_section *s = uci_lookup_section(ctx, p, se->name);
        ASSERT_TRUE(s) << se->name;
        EXPECT_EQ(&s->e, first) << se->name;
        EXPECT_EQ(s->package, p) << se->name;
        uci_element *oe;
        uci_foreach_element(&uci_to_section(se)->options, oe) {
            uci_option *o = uci_lookup_option(ctx, uci_to_section(se), oe->name);
            EXPECT_EQ(o ? &o->e : nullptr, oe) << se->name << "." << oe->name;
            EXPECT_EQ(uci_to_option(oe)->section, uci_to_section(se)) << oe->name;
        }
    }
}

class MergeCommit : public ::testing::TestWithParam<int> {
  protected:
    uci_context *context(int flags = 0) {
        uci_context *ctx = uci_alloc_context();
        uci_set_confdir(ctx, box.confdir().c_str());
        uci_set_savedir(ctx, box.savedir().c_str());
        ctx->flags = (uci_flags)(ctx->flags | flags);
        contexts.push_back(ctx);
        return ctx;
    }
    void TearDown() override {
        for (uci_context *ctx : contexts)
            uci_free_context(ctx);
    }

    std::string pad() const { return padding(GetParam()); }

    // P is what a fresh load of its file gives, and lookups find its sections.
    void expect_as_loaded(uci_context *ctx, uci_package *p) {
        uci_package *loaded = nullptr;
        ASSERT_EQ(uci_load(context(), p->e.name, &loaded), UCI_OK);
        EXPECT_EQ(describe(p), describe(loaded));
        expect_lookups_match(ctx, p);
    }

    // What a failed commit must leave of a package: what it holds, and its
    // records.
    struct Kept {
        std::string described;
        std::vector<const void *> records;
    };
    static Kept kept(uci_package *p) { return {describe(p), package_records(p)}; }
    static void expect_kept(uci_context *ctx, uci_package *p, const Kept &before) {
        EXPECT_EQ(describe(p), before.described);
        EXPECT_EQ(package_records(p), before.records);
        expect_lookups_match(ctx, p);
    }
    std::string saved_path() const { return box.savedir() + "/net"; }

    Sandbox box;
    std::vector<uci_context *> contexts;
};

TEST_P(MergeCommit, GivesTheFileAndPackageAFreshLoadGives) {
    box.write("net", kLoaded + pad());
    uci_context *ctx = context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    make_changes(ctx, p);
    box.write("net", kRewritten + pad());
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);

    EXPECT_EQ(read_file(box.conf_path("net")), kMerged + pad() + "\n");
    uci_context *fresh = context();
    uci_package *loaded = nullptr;
    ASSERT_EQ(uci_load(fresh, "net", &loaded), UCI_OK);
    EXPECT_EQ(describe(p), describe(loaded));
    expect_lookups_match(ctx, p);
    EXPECT_EQ(read_file(saved_path()), "");

    // The package handed back is the caller's to change and commit again.
    ASSERT_EQ(change(ctx, uci_set, "net.iot.proto=dhcp"), UCI_OK);
    ASSERT_EQ(change(ctx, uci_set, "net.@rule[2].log=1"), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    ASSERT_EQ(uci_unload(fresh, loaded), UCI_OK);
    ASSERT_EQ(uci_load(fresh, "net", &loaded), UCI_OK);
    EXPECT_EQ(describe(p), describe(loaded));
    EXPECT_NE(describe(loaded).find("  log = 1\n"), std::string::npos);
}

// Under UCI_FLAG_EXPORT_NAME the file names every section: the package
// handed back has no anonymous section left, as a load of that file gives.
TEST_P(MergeCommit, UnderExportNameEverySectionIsWrittenNamed) {
    box.write("net", kLoaded + pad());
    uci_context *ctx = context(UCI_FLAG_EXPORT_NAME);
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    make_changes(ctx, p);
    box.write("net", kRewritten + pad());
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);

    // The one anonymous section left, r2, under the name generated for it.
    std::string want = kMerged + pad() + "\n";
    size_t at = want.find("config rule\n");
    ASSERT_NE(at, std::string::npos);
    want.replace(at, strlen("config rule\n"), "config rule 'cfg0a92bd'\n");
    EXPECT_EQ(read_file(box.conf_path("net")), want);
    uci_package *loaded = nullptr;
    ASSERT_EQ(uci_load(context(), "net", &loaded), UCI_OK);
    EXPECT_EQ(describe(p), describe(loaded));
    EXPECT_EQ(describe(p).find("(anonymous)"), std::string::npos);
}

// Failures found late: a parse error late in the file (strict), and a
// saved line that no longer applies, found after the replay changed and
// removed sections.  Then, with the cause gone, the commit succeeds.
TEST_P(MergeCommit, FailedMergeLeavesThePackageAsItWas) {
    struct Case {
        const char *name;
        std::string file;  // the other writer's
        std::string delta; // lines saved besides the caller's
        std::string fixed_file;
    };
    const std::string good = kRewritten + pad();
    const Case cases[] = {
        {"parse error", good + "\nconfig rule\n\toption name 'unterminated\n", "", good},
        {"saved line that does not apply", good, "net.ghost.opt='1'\n", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.write("net", kLoaded + pad());
        ASSERT_TRUE(test_support::write_file(saved_path(), ""));
        uci_context *ctx = context(UCI_FLAG_STRICT);
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
        make_changes(ctx, p);
        if (!c.delta.empty()) {
            std::string saved = read_file(saved_path());
            ASSERT_TRUE(test_support::write_file(saved_path(), saved + c.delta));
        }
        box.write("net", c.file);
        const std::string before = describe(p);
        const std::vector<const void *> records_before = package_records(p);
        const int pending_before = list_length(&p->delta);
        uci_package *was = p;

        EXPECT_NE(uci_commit(ctx, &p, false), UCI_OK);
        EXPECT_EQ(p, was);
        EXPECT_EQ(describe(p), before);
        EXPECT_EQ(package_records(p), records_before);
        EXPECT_EQ(list_length(&p->delta), pending_before);
        expect_lookups_match(ctx, p);
        EXPECT_EQ(read_file(box.conf_path("net")), c.file);

        box.write("net", c.fixed_file);
        if (!c.delta.empty()) {
            std::string saved = read_file(saved_path());
            saved.erase(saved.size() - c.delta.size());
            ASSERT_TRUE(test_support::write_file(saved_path(), saved));
        }
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("net")), kMerged + pad() + "\n");
        expect_lookups_match(ctx, p);
    }
}

// Mostly anonymous sections, two of them equal.  The other writer deletes
// the first rule and adds one after r1, so that every generated name from
// the first rule on means another section.
const char kRules[] = "\nconfig defaults\n\toption input 'ACCEPT'\n"
                      "\nconfig rule\n\toption name 'r0'\n\toption target 'ACCEPT'\n"
                      "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
                      "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
                      "\nconfig rule\n\toption name 'r1'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n"
                      "\nconfig rule\n\toption name 'r2'\n"
                      "\nconfig zone 'lan'\n\toption input 'ACCEPT'\n"
                      "\nconfig rule\n\toption name 'r3'\n";
const char kRulesRewritten[] =
    "\nconfig defaults\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'r1'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n"
    "\nconfig rule\n\toption name 'new'\n"
    "\nconfig rule\n\toption name 'r2'\n"
    "\nconfig zone 'lan'\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'r3'\n";
// With the caller's changes to r2 (pending) and r3 (saved).
const char kRulesMerged[] =
    "\nconfig defaults\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'r1'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n"
    "\nconfig rule\n\toption name 'new'\n"
    "\nconfig rule\n\toption name 'r2'\n\toption log '1'\n"
    "\nconfig zone 'lan'\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'r3'\n\tlist src 'wan'\n";
// Then the other writer deletes the first dup, and the caller changes r3:
// rules that the first merge renamed move again.
const char kRulesAgain[] =
    "\nconfig defaults\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'r1'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n"
    "\nconfig rule\n\toption name 'new'\n"
    "\nconfig rule\n\toption name 'r2'\n\toption log '1'\n"
    "\nconfig zone 'lan'\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'r3'\n\tlist src 'wan'\n";
const char kRulesAgainMerged[] =
    "\nconfig defaults\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'dup'\n\toption target 'DROP'\n"
    "\nconfig rule\n\toption name 'r1'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n"
    "\nconfig rule\n\toption name 'new'\n"
    "\nconfig rule\n\toption name 'r2'\n\toption log '1'\n"
    "\nconfig zone 'lan'\n\toption input 'ACCEPT'\n"
    "\nconfig rule\n\toption name 'r3'\n\tlist src 'wan'\n\toption target 'REJECT'\n";

void change_rules(uci_context *ctx, uci_package *p) {
    ASSERT_EQ(change(ctx, uci_add_list, "fw.@rule[5].src=wan"), UCI_OK);
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    ASSERT_EQ(change(ctx, uci_set, "fw.@rule[4].log=1"), UCI_OK);
}

void change_rules_again(uci_context *ctx, uci_package *) {
    ASSERT_EQ(change(ctx, uci_set, "fw.@rule[5].target=REJECT"), UCI_OK);
}

std::vector<uci_section *> sections_of(uci_package *p) {
    std::vector<uci_section *> out;
    uci_element *e;
    uci_foreach_element(&p->sections, e) out.push_back(uci_to_section(e));
    return out;
}

// Rules that only moved: the merge leaves the package a fresh load gives,
// and the caller's changes follow the rules it changed.  The second time,
// the rules moved carry the names the first merge gave them.
TEST_P(MergeCommit, ChangesFollowAnonymousSectionsWhoseGeneratedNamesMoved) {
    struct Round {
        void (*change)(uci_context *, uci_package *);
        const char *file;
        const char *merged;
    };
    // Loaded: defaults, r0, dup, dup, r1, r2, lan, r3.  Merged: defaults,
    // dup, dup, r1, new, r2, lan, r3.  Then: defaults, dup, r1, new, r2,
    // lan, r3.
    const Round rounds[] = {
        {change_rules, kRulesRewritten, kRulesMerged},
        {change_rules_again, kRulesAgain, kRulesAgainMerged},
    };
    box.write("fw", kRules + pad());
    uci_context *ctx = context();
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "fw", &p), UCI_OK);
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.file);
        round.change(ctx, p);
        const std::vector<uci_section *> before = sections_of(p);
        box.write("fw", round.file + pad());
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);

        EXPECT_EQ(read_file(box.conf_path("fw")), round.merged + pad() + "\n");
        uci_package *loaded = nullptr;
        ASSERT_EQ(uci_load(context(), "fw", &loaded), UCI_OK);
        EXPECT_EQ(describe(p), describe(loaded));
        expect_lookups_match(ctx, p);
        const std::vector<uci_section *> after = sections_of(p);
        size_t rules = 0;
        for (const char *at = round.merged; (at = strstr(at, "\nconfig ")); at++)
            rules++;
        ASSERT_EQ(after.size(), rules + GetParam());
    }
}

// A merge that fails leaves the caller's rules as they were: records,
// names (the same blocks), order, pending changes and lookups by name.
// The second round starts from the names the first merge gave them.
TEST_P(MergeCommit, FailedMergeLeavesRulesUnderTheirOwnNames) {
    const struct {
        const char *name;
        std::string tail;  // after the other writer's file
        std::string delta; // lines saved besides the caller's
    } cases[] = {
        {"parse error", "\nconfig rule\n\toption name 'unterminated\n", ""},
        {"saved line that does not apply", "", "fw.ghost.opt='1'\n"},
    };
    const struct {
        void (*change)(uci_context *, uci_package *);
        const char *file;
        const char *merged;
    } rounds[] = {
        {change_rules, kRulesRewritten, kRulesMerged},
        {change_rules_again, kRulesAgain, kRulesAgainMerged},
    };
    const std::string saved_path = box.savedir() + "/fw";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        box.write("fw", kRules + pad());
        ASSERT_TRUE(test_support::write_file(saved_path, ""));
        uci_context *ctx = context(UCI_FLAG_STRICT);
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "fw", &p), UCI_OK);
        for (const auto &round : rounds) {
            SCOPED_TRACE(round.file);
            round.change(ctx, p);
            const std::string saved = read_file(saved_path);
            ASSERT_TRUE(test_support::write_file(saved_path, saved + c.delta));
            box.write("fw", round.file + pad() + c.tail);
            const std::string before = describe(p);
            const std::vector<const void *> records_before = package_records(p);
            const int pending_before = list_length(&p->delta);

            EXPECT_NE(uci_commit(ctx, &p, false), UCI_OK);
            EXPECT_EQ(describe(p), before);
            EXPECT_EQ(package_records(p), records_before);
            EXPECT_EQ(list_length(&p->delta), pending_before);
            expect_lookups_match(ctx, p);

            // Without the cause, the commit succeeds.
            box.write("fw", round.file + pad());
            ASSERT_TRUE(test_support::write_file(saved_path, saved));
            ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
            EXPECT_EQ(read_file(box.conf_path("fw")), round.merged + pad() + "\n");
            expect_lookups_match(ctx, p);
        }
    }
}

// The caller deletes the first rule, and another writer changes only the
// defaults: the rules after the deleted one take the names the new file
// gives them; a commit that fails (a saved line that no longer applies)
// leaves them as they were.
TEST_P(MergeCommit, RulesAfterTheCallersDeletionTakeTheNewNames) {
    const std::string other_file =
        std::string("\nconfig defaults\n\toption input 'DROP'\n") + (strchr(kRules + 1, '\n') + 1);
    const std::string saved_path = box.savedir() + "/fw";
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing" : "succeeding");
        box.write("fw", kRules + pad());
        ASSERT_TRUE(test_support::write_file(saved_path, ""));
        uci_context *ctx = context();
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "fw", &p), UCI_OK);
        ASSERT_EQ(change(ctx, uci_delete, "fw.@rule[0]"), UCI_OK);
        const std::vector<uci_section *> before = sections_of(p);
        const Kept before_commit = kept(p);
        box.write("fw", other_file + pad());
        if (fail) {
            ASSERT_TRUE(test_support::write_file(saved_path, "fw.ghost.opt='1'\n"));
            EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_NOTFOUND);
            expect_kept(ctx, p, before_commit);
            continue;
        }
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        expect_as_loaded(ctx, p);
        EXPECT_EQ(sections_of(p).size(), before.size());
    }
}

// Rules that another writer reordered throughout: the caller's change
// follows its rule by what it held, wherever it went, and a failure leaves
// every rule as it was.
TEST_P(MergeCommit, ChangeFollowsARuleThatMovedAnywhere) {
    std::string rules, reversed;
    const int n = 40;
    for (int i = 0; i < n; i++) {
        std::string rule = "\nconfig rule\n\toption name 'r" + std::to_string(i) + "'\n";
        rules += rule;
        reversed = rule + reversed;
    }
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing" : "succeeding");
        box.write("fw", rules + pad());
        uci_context *ctx = context(UCI_FLAG_STRICT);
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "fw", &p), UCI_OK);
        ASSERT_EQ(change(ctx, uci_set, "fw.@rule[0].log=1"), UCI_OK);
        const std::vector<uci_section *> before = sections_of(p);
        const Kept before_commit = kept(p);
        box.write("fw", reversed + pad() + (fail ? "\nconfig rule 'unterminated\n" : ""));
        if (fail) {
            EXPECT_NE(uci_commit(ctx, &p, false), UCI_OK);
            expect_kept(ctx, p, before_commit);
            continue;
        }
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        expect_as_loaded(ctx, p);
        // The caller's change followed rule 0, now the last.
        const std::vector<uci_section *> after = sections_of(p);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_NE(uci_lookup_option(ctx, after[(size_t)n - 1], "log"), nullptr);
        EXPECT_EQ(uci_lookup_option(ctx, after[0], "log"), nullptr);
    }
}

// Whatever the file's statements do to a section (an option given twice, a
// list written in parts around another option, an empty value, the section
// reopened, retyped, or a list overwritten by an option), the package
// handed back is what a load of the new file gives.
TEST_P(MergeCommit, MergedSectionsAreWhatALoadGives) {
    const struct {
        const char *name;
        const char *text;                // sections before the mark, as loaded
        bool lenient = false;            // read without UCI_FLAG_STRICT
        const char *rewritten = nullptr; // as the other writer wrote them, when not TEXT
    } cases[] = {
        {"plain", "\nconfig t 'a'\n\toption x '1'\n\tlist l 'p'\n\tlist l 'q'\n"},
        {"option given twice", "\nconfig t 'a'\n\toption x '1'\n\toption x '2'\n"},
        {"list in two parts", "\nconfig t 'a'\n\tlist l 'p'\n\toption y 'b'\n\tlist l 'q'\n"},
        {"empty value", "\nconfig t 'a'\n\toption e ''\n\toption x '1'\n"},
        {"reopened", "\nconfig t 'a'\n\toption x '1'\n\nconfig t 'a'\n\toption y '2'\n"},
        {"retyped", "\nconfig t 'a'\n\toption x '1'\n\nconfig u 'a'\n\toption y '2'\n", true},
        {"list overwritten", "\nconfig t 'a'\n\tlist l 'p'\n\toption l 'q'\n"},
        {"anonymous ones", "\nconfig r\n\tlist l 'p'\n\nconfig r\n\tlist l 'p'\n\tlist l 'q'\n"
                           "\nconfig r\n\toption x ''\n\nconfig r\n"},
        {"last option gone", "\nconfig t 'a'\n\toption x '1'\n\toption y '2'\n", false,
         "\nconfig t 'a'\n\toption x '1'\n"},
        {"last entry gone", "\nconfig t 'a'\n\tlist l 'p'\n\tlist l 'q'\n", false,
         "\nconfig t 'a'\n\tlist l 'p'\n"},
        {"entry added", "\nconfig t 'a'\n\tlist l 'p'\n", false,
         "\nconfig t 'a'\n\tlist l 'p'\n\tlist l 'q'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        box.write("pkg", c.text + pad() + "\nconfig m 'mark'\n\toption v 'old'\n");
        uci_context *ctx = context(), *fresh = context();
        if (c.lenient) {
            ctx->flags = (uci_flags)(ctx->flags & ~UCI_FLAG_STRICT);
            fresh->flags = ctx->flags;
        }
        uci_package *p = nullptr;
        ASSERT_EQ(uci_load(ctx, "pkg", &p), UCI_OK);
        ASSERT_EQ(change(ctx, uci_set, "pkg.mark.w=mine"), UCI_OK);
        box.write("pkg", (c.rewritten ? c.rewritten : c.text) + pad() +
                             "\nconfig m 'mark'\n\toption v 'new'\n");
        // What the merge must give: the other writer's file with the
        // caller's change.
        uci_context *expected = context();
        expected->flags = ctx->flags;
        uci_package *q = nullptr;
        ASSERT_EQ(uci_load(expected, "pkg", &q), UCI_OK);
        ASSERT_EQ(change(expected, uci_set, "pkg.mark.w=mine"), UCI_OK);
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        EXPECT_EQ(describe(p), describe(q));
        uci_package *loaded = nullptr;
        ASSERT_EQ(uci_load(fresh, "pkg", &loaded), UCI_OK);
        EXPECT_EQ(describe(p), describe(loaded));
        expect_lookups_match(ctx, p);
        uci_section *mark = uci_lookup_section(ctx, p, "mark");
        ASSERT_TRUE(mark);
        uci_option *w = uci_lookup_option(ctx, mark, "w");
        ASSERT_TRUE(w);
        EXPECT_STREQ(w->v.string, "mine");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MergeCommit, ::testing::Values(0, 16),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param ? "NameTable" : "ShortList";
                         });

} // namespace
