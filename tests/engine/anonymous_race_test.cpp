// Two contexts and the generated names of anonymous sections: a change
// lands on the section its context loaded, or the commit is refused; two
// contexts adding anonymous sections at once both keep theirs.
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

constexpr char kRules[] = "config rule\n\toption name 'r1'\n\n"
                          "config rule\n\toption name 'ssh'\n\n"
                          "config rule\n\toption name 'dns'\n";

class AnonymousRace : public ::testing::Test {
  protected:
    void SetUp() override { box.write("fw", kRules); }

    uci_context *context() {
        uci_context *ctx = uci_alloc_context();
        uci_set_confdir(ctx, box.confdir().c_str());
        uci_set_savedir(ctx, box.savedir().c_str());
        return ctx;
    }

    static int change(uci_context *ctx, int (*op)(uci_context *, uci_ptr *), std::string text) {
        uci_ptr ptr{};
        int rc = uci_lookup_ptr(ctx, &ptr, text.data(), true);
        return rc != UCI_OK ? rc : op(ctx, &ptr);
    }

    static int commit(uci_context *ctx) {
        uci_package *p = nullptr;
        uci_ptr ptr{};
        char text[] = "fw";
        int rc = uci_lookup_ptr(ctx, &ptr, text, false);
        p = ptr.p;
        return rc != UCI_OK ? rc : uci_commit(ctx, &p, false);
    }

    Sandbox box;
};

// B deletes the first rule and commits, so the generated names move up by
// one; A then changes what it loaded as the second rule.  Unchanged, that
// rule is found by what it held; changed by B as well, it cannot be told
// apart and A's commit is refused.
TEST_F(AnonymousRace, ChangeFollowsTheSectionLoadedOrIsRefused) {
    for (bool b_changes_ssh : {false, true}) {
        SCOPED_TRACE(b_changes_ssh ? "B changed ssh too" : "B only deleted r1");
        box.write("fw", kRules);
        uci_context *a = context(), *b = context();
        char name[] = "fw.@rule[1].name";
        uci_ptr seen{};
        ASSERT_EQ(uci_lookup_ptr(a, &seen, name, true), UCI_OK);
        ASSERT_STREQ(seen.o->v.string, "ssh");
        const std::string ssh = seen.s->e.name;
        ASSERT_EQ(change(b, uci_delete, "fw.@rule[0]"), UCI_OK);
        if (b_changes_ssh) {
            ASSERT_EQ(change(b, uci_set, "fw.@rule[0].log=1"), UCI_OK);
        }
        ASSERT_EQ(commit(b), UCI_OK);
        const std::string after_b = read_file(box.conf_path("fw"));
        ASSERT_EQ(change(a, uci_set, "fw." + ssh + ".port=22"), UCI_OK);
        if (b_changes_ssh) {
            EXPECT_EQ(commit(a), UCI_ERR_NOTFOUND);
            EXPECT_EQ(read_file(box.conf_path("fw")), after_b);
        } else {
            EXPECT_EQ(commit(a), UCI_OK);
            EXPECT_EQ(read_file(box.conf_path("fw")),
                      "\nconfig rule\n\toption name 'ssh'\n\toption port '22'\n\n"
                      "config rule\n\toption name 'dns'\n\n");
        }
        uci_free_context(a);
        uci_free_context(b);
    }
}

// A loaded two equal rules and changed both: the second to what B then
// makes of it, the first by an option of its own.  B deletes the first and
// commits.  What A saw as the second rule is then no longer what it was
// loaded as, so it cannot be told which rule A's change to the first
// meant: A's commit is refused, whether A's changes were made in memory or
// saved and applied again by a new load.  (Taking A's second rule for what
// it held at the load would put the first rule's change on it.)
TEST_F(AnonymousRace, OwnChangesCountWhenRulesAreFoundAgain) {
    constexpr char kEqualRules[] = "config rule\n\toption name 'dup'\n\n"
                                   "config rule\n\toption name 'dup'\n\n"
                                   "config rule\n\toption name 'dns'\n";
    for (bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "saved and loaded again" : "in memory");
        box.write("fw", kEqualRules);
        uci_context *a = context(), *b = context();
        // B saves elsewhere: A's saved lines are A's to commit.
        uci_set_savedir(b, (box / "b-save").c_str());
        ASSERT_EQ(change(a, uci_set, "fw.@rule[1].log=1"), UCI_OK);
        ASSERT_EQ(change(a, uci_set, "fw.@rule[0].port=22"), UCI_OK);
        if (reloaded) {
            uci_ptr ptr{};
            char text[] = "fw";
            ASSERT_EQ(uci_lookup_ptr(a, &ptr, text, false), UCI_OK);
            ASSERT_EQ(uci_save(a, ptr.p), UCI_OK);
            ASSERT_EQ(uci_unload(a, ptr.p), UCI_OK);
            ASSERT_EQ(uci_lookup_ptr(a, &ptr, text, false), UCI_OK);
        }
        ASSERT_EQ(change(b, uci_delete, "fw.@rule[0]"), UCI_OK);
        ASSERT_EQ(change(b, uci_set, "fw.@rule[0].log=1"), UCI_OK);
        ASSERT_EQ(commit(b), UCI_OK);
        const std::string after_b = read_file(box.conf_path("fw"));
        EXPECT_EQ(commit(a), UCI_ERR_NOTFOUND);
        EXPECT_EQ(read_file(box.conf_path("fw")), after_b);
        uci_free_context(a);
        uci_free_context(b);
    }
}

// A and B each add an anonymous rule, which get the same generated name,
// and commit one after the other (saving first, or not): both rules stay,
// each with its own options.
TEST_F(AnonymousRace, TwoAddedSectionsBothStay) {
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved before the commits" : "committed directly");
        box.write("fw", kRules);
        uci_context *a = context(), *b = context();
        uci_section *sa = nullptr, *sb = nullptr;
        uci_ptr pa{}, pb{};
        char fa[] = "fw", fb[] = "fw";
        ASSERT_EQ(uci_lookup_ptr(a, &pa, fa, false), UCI_OK);
        ASSERT_EQ(uci_lookup_ptr(b, &pb, fb, false), UCI_OK);
        ASSERT_EQ(uci_add_section(a, pa.p, "rule", &sa), UCI_OK);
        ASSERT_EQ(uci_add_section(b, pb.p, "rule", &sb), UCI_OK);
        ASSERT_STREQ(sa->e.name, sb->e.name);
        const std::string added = sa->e.name;
        ASSERT_EQ(change(a, uci_set, "fw." + added + ".name=from-a"), UCI_OK);
        ASSERT_EQ(change(b, uci_set, "fw." + added + ".name=from-b"), UCI_OK);
        if (saved) {
            ASSERT_EQ(uci_save(a, pa.p), UCI_OK);
            ASSERT_EQ(commit(a), UCI_OK);
            ASSERT_EQ(uci_save(b, pb.p), UCI_OK);
        } else {
            ASSERT_EQ(commit(a), UCI_OK);
        }
        ASSERT_EQ(commit(b), UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("fw")), "\nconfig rule\n\toption name 'r1'\n\n"
                                                  "config rule\n\toption name 'ssh'\n\n"
                                                  "config rule\n\toption name 'dns'\n\n"
                                                  "config rule\n\toption name 'from-a'\n\n"
                                                  "config rule\n\toption name 'from-b'\n\n");
        uci_free_context(a);
        uci_free_context(b);
    }
}

} // namespace
