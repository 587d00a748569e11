// Two contexts and the generated names of anonymous sections: a change
// lands on the section its context loaded, or the commit is refused; two
// contexts adding anonymous sections at once both keep theirs.
#include <ctype.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

constexpr char kRules[] = "config rule\n\toption name 'r1'\n\n"
                          "config rule\n\toption name 'ssh'\n\n"
                          "config rule\n\toption name 'dns'\n";

class AnonymousRace : public ::testing::Test {
  public:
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

    static int save(uci_context *ctx) {
        uci_ptr ptr{};
        char text[] = "fw";
        int rc = uci_lookup_ptr(ctx, &ptr, text, false);
        return rc != UCI_OK ? rc : uci_save(ctx, ptr.p);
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

// Another writer changes the file between a context's load and its commit
// (or its saved lines'), in the ways that used to put a change on the
// wrong section or trap the package.  Each case: what A does on the file
// it loaded, what others do meanwhile, then A's commit, its result, and
// what the file must hold or must not.  A refused commit writes nothing.
struct Meanwhile {
    const char *name;
    const char *file;                          // what A loads
    void (*a)(AnonymousRace &, uci_context *); // A's changes (pending or saved)
    void (*others)(AnonymousRace &);           // other writers, then A commits
    int rc;                                    // A's commit
    const char *holds;                         // the file after it, when OK
    const char *lacks = nullptr;               // never in the file
    bool load_late = false;                    // A loads after the others wrote
};

class AnonymousRaceCases : public AnonymousRace, public ::testing::WithParamInterface<Meanwhile> {
  public:
    void TestBody() override {}
};

// B saves elsewhere: lines saved by A are not B's to commit.
void delete_first_rule(AnonymousRace &t) {
    uci_context *b = t.context();
    uci_set_savedir(b, (t.box / "b-save").c_str());
    ASSERT_EQ(AnonymousRace::change(b, uci_delete, "fw.@rule[0]"), UCI_OK);
    ASSERT_EQ(AnonymousRace::commit(b), UCI_OK);
    uci_free_context(b);
}

const Meanwhile kMeanwhile[] = {
    // Found 2: C loads the file B left and saves a change to dns (its
    // second rule); A, which loaded before and changed nothing, commits it.
    {"another context's saved line keeps its base", kRules, [](AnonymousRace &, uci_context *) {},
     [](AnonymousRace &t) {
         delete_first_rule(t);
         uci_context *c = t.context();
         ASSERT_EQ(AnonymousRace::change(c, uci_set, "fw.@rule[1].port=53"), UCI_OK);
         ASSERT_EQ(AnonymousRace::save(c), UCI_OK);
         uci_free_context(c);
     },
     UCI_OK,
     "\nconfig rule\n\toption name 'ssh'\n\n"
     "config rule\n\toption name 'dns'\n\toption port '53'\n\n"},
    // Found 3: r1, which A changed, is deleted and ssh edited.
    {"a change to a deleted section lands nowhere", kRules,
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_set, "fw.@rule[0].port=22"), UCI_OK);
     },
     [](AnonymousRace &t) {
         uci_context *b = t.context();
         ASSERT_EQ(AnonymousRace::change(b, uci_delete, "fw.@rule[0]"), UCI_OK);
         ASSERT_EQ(AnonymousRace::change(b, uci_set, "fw.@rule[0].log=1"), UCI_OK);
         ASSERT_EQ(AnonymousRace::commit(b), UCI_OK);
         uci_free_context(b);
     },
     UCI_ERR_NOTFOUND, nullptr, "port"},
    // Found 3: A deletes its only rule, which another writer replaced.
    {"a deletion never takes the replacement", "config rule\n\toption name 'old'\n",
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_delete, "fw.@rule[0]"), UCI_OK);
     },
     [](AnonymousRace &t) { t.box.write("fw", "config rule\n\toption name 'new'\n"); },
     UCI_ERR_NOTFOUND, nullptr},
    // Another writer edits r1 where it stands (one of its options as it
    // was): the same rule, so A's change lands on it, beside the edit.
    {"a rule edited where it stands takes the change",
     "config rule\n\toption name 'r1'\n\toption proto 'tcp'\n\nconfig rule\n\toption name "
     "'ssh'\n",
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_set, "fw.@rule[0].port=22"), UCI_OK);
     },
     [](AnonymousRace &t) {
         uci_context *b = t.context();
         ASSERT_EQ(AnonymousRace::change(b, uci_set, "fw.@rule[0].proto=udp"), UCI_OK);
         ASSERT_EQ(AnonymousRace::change(b, uci_set, "fw.@rule[0].log=1"), UCI_OK);
         ASSERT_EQ(AnonymousRace::commit(b), UCI_OK);
         uci_free_context(b);
     },
     UCI_OK,
     "\nconfig rule\n\toption name 'r1'\n\toption proto 'udp'\n\toption log '1'\n\toption port "
     "'22'\n\nconfig rule\n\toption name 'ssh'\n\n"},
    // The same edit while another rule was added before it: positions
    // moved, so the edited rule cannot be told and the commit is refused.
    {"an edited rule behind an added one is refused",
     "config rule\n\toption name 'r1'\n\toption proto 'tcp'\n",
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_set, "fw.@rule[0].port=22"), UCI_OK);
     },
     [](AnonymousRace &t) {
         t.box.write("fw", "config rule\n\toption name 'new'\n\nconfig rule\n\toption name "
                           "'r1'\n\toption proto 'udp'\n");
     },
     UCI_ERR_NOTFOUND, nullptr, "port"},
    // Found 4: two equal rules; another writer edits the first.
    {"equal sections are not told apart",
     "config rule\n\toption name 'dup'\n\nconfig rule\n\toption name 'dup'\n",
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_set, "fw.@rule[0].port=22"), UCI_OK);
     },
     [](AnonymousRace &t) {
         uci_context *b = t.context();
         ASSERT_EQ(AnonymousRace::change(b, uci_set, "fw.@rule[0].log=1"), UCI_OK);
         ASSERT_EQ(AnonymousRace::commit(b), UCI_OK);
         uci_free_context(b);
     },
     UCI_ERR_NOTFOUND, nullptr, "port"},
    // Found 6: a saved retype of r1, which another writer then deletes.
    {"a retype of a gone section creates nothing", kRules,
     [](AnonymousRace &, uci_context *a) {
         ASSERT_EQ(AnonymousRace::change(a, uci_set, "fw.@rule[0]=redirect"), UCI_OK);
         ASSERT_EQ(AnonymousRace::save(a), UCI_OK);
     },
     delete_first_rule, UCI_ERR_NOTFOUND, nullptr, "redirect"},
    // Found 6, as another context saved it: C retypes dns, B deletes dns,
    // then A loads and commits.
    {"another context's retype of a gone section creates nothing", kRules,
     [](AnonymousRace &, uci_context *) {},
     [](AnonymousRace &t) {
         uci_context *c = t.context();
         ASSERT_EQ(AnonymousRace::change(c, uci_set, "fw.@rule[2]=redirect"), UCI_OK);
         ASSERT_EQ(AnonymousRace::save(c), UCI_OK);
         uci_free_context(c);
         uci_context *b = t.context();
         uci_set_savedir(b, (t.box / "b-save").c_str());
         ASSERT_EQ(AnonymousRace::change(b, uci_delete, "fw.@rule[2]"), UCI_OK);
         ASSERT_EQ(AnonymousRace::commit(b), UCI_OK);
         uci_free_context(b);
     },
     UCI_ERR_NOTFOUND, nullptr, "redirect", true},
};

class Meanwhiles : public ::testing::TestWithParam<Meanwhile> {};

TEST_P(Meanwhiles, ChangeLandsWhereMeantOrTheCommitIsRefused) {
    const Meanwhile &c = GetParam();
    AnonymousRaceCases t;
    t.box.write("fw", c.file);
    uci_context *a = t.context();
    uci_ptr ptr{};
    char text[] = "fw";
    if (c.load_late)
        c.others(t);
    ASSERT_EQ(uci_lookup_ptr(a, &ptr, text, false), UCI_OK);
    c.a(t, a);
    if (!c.load_late)
        c.others(t);
    const std::string before = read_file(t.box.conf_path("fw"));
    EXPECT_EQ(AnonymousRace::commit(a), c.rc);
    const std::string after = read_file(t.box.conf_path("fw"));
    if (c.rc == UCI_OK) {
        EXPECT_EQ(after, c.holds);
    } else {
        EXPECT_EQ(after, before);
    }
    if (c.lacks) {
        EXPECT_EQ(after.find(c.lacks), std::string::npos) << after;
    }
    EXPECT_EQ(after.find("cfg0"), std::string::npos) << after;
    uci_free_context(a);
}

INSTANTIATE_TEST_SUITE_P(Found, Meanwhiles, ::testing::ValuesIn(kMeanwhile),
                         [](const ::testing::TestParamInfo<Meanwhile> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; c++)
                                 name += isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

// Found 8: a saved line whose section is gone.  The commit is refused and
// its message names the change; reverting the package discards it, and the
// next commit succeeds.
TEST_F(AnonymousRace, RefusedSavedLineIsNamedAndRevertable) {
    box.write("fw", "config rule r1\n");
    ASSERT_TRUE(test_support::write_file(box.savedir() + "/fw", "fw.gone.mtu='1'\n"));
    uci_context *a = context();
    uci_ptr ptr{};
    char text[] = "fw";
    ASSERT_EQ(uci_lookup_ptr(a, &ptr, text, false), UCI_OK);
    ASSERT_EQ(change(a, uci_set, "fw.r1.x=1"), UCI_OK);
    EXPECT_EQ(commit(a), UCI_ERR_NOTFOUND);
    const std::string message = error_string(a);
    EXPECT_NE(message.find("fw.gone.mtu='1'"), std::string::npos) << message;
    EXPECT_NE(message.find("revert"), std::string::npos) << message;
    EXPECT_EQ(read_file(box.conf_path("fw")), "config rule r1\n");
    ptr = uci_ptr{};
    char whole[] = "fw";
    ASSERT_EQ(uci_lookup_ptr(a, &ptr, whole, false), UCI_OK);
    ASSERT_EQ(uci_revert(a, &ptr), UCI_OK);
    ASSERT_EQ(change(a, uci_set, "fw.r1.x=2"), UCI_OK);
    EXPECT_EQ(commit(a), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("fw")), "\nconfig rule 'r1'\n\toption x '2'\n\n");
    uci_free_context(a);
}

// C's saved lines keep the base they were made against when a revert
// rewrites the delta file around them: after another writer's commit
// moves dns up again, C's change still lands on dns.
TEST_F(AnonymousRace, SavedLinesKeepTheirBaseThroughARevert) {
    delete_first_rule(*this); // ssh, dns
    uci_context *c = context();
    ASSERT_EQ(change(c, uci_set, "fw.@rule[0].x=1"), UCI_OK);
    ASSERT_EQ(change(c, uci_set, "fw.@rule[1].port=53"), UCI_OK);
    uci_ptr ptr{};
    char text[] = "fw";
    ASSERT_EQ(uci_lookup_ptr(c, &ptr, text, false), UCI_OK);
    ASSERT_EQ(uci_save(c, ptr.p), UCI_OK);
    const std::string ssh = uci_to_section(list_to_element(ptr.p->sections.next))->e.name;
    uci_free_context(c);
    uci_context *a = context();
    ASSERT_EQ(change(a, uci_revert, "fw." + ssh), UCI_OK);
    EXPECT_EQ(read_file(box.savedir() + "/fw").find(".x="), std::string::npos);
    delete_first_rule(*this); // dns
    EXPECT_EQ(commit(a), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("fw")),
              "\nconfig rule\n\toption name 'dns'\n\toption port '53'\n\n");
    uci_free_context(a);
}

// A base record whose segments overlap was not written by a save: what
// parsed before the overlap counts, as with a record cut short, and
// nothing stops on the rest.  Here the record is doubled, so C's change
// lands as it would with the record intact.
TEST_F(AnonymousRace, OverlappingBaseRecordReadsUpToTheOverlap) {
    auto outcome = [this](bool doubled) {
        box.write("fw", kRules);
        std::filesystem::remove_all(box.savedir());
        std::filesystem::create_directories(box.savedir());
        delete_first_rule(*this); // ssh, dns
        uci_context *c = context();
        EXPECT_EQ(change(c, uci_set, "fw.@rule[1].port=53"), UCI_OK);
        EXPECT_EQ(save(c), UCI_OK);
        uci_free_context(c);
        std::string record;
        for (const auto &entry : std::filesystem::directory_iterator(box.confdir()))
            if (entry.path().filename().string().rfind(".fw.base-", 0) == 0)
                record = entry.path();
        EXPECT_FALSE(record.empty()) << "the save wrote no base record";
        if (doubled) {
            EXPECT_TRUE(test_support::write_file(record, read_file(record) + read_file(record)));
        }
        delete_first_rule(*this); // dns
        uci_context *a = context();
        int rc = commit(a);
        uci_free_context(a);
        return std::to_string(rc) + ":" + read_file(box.conf_path("fw"));
    };
    std::string intact = outcome(false);
    EXPECT_EQ(intact.substr(0, 2), "0:");
    EXPECT_EQ(outcome(true), intact);
}

// B replaces the one rule with another; C, in A's save directory, gives
// the new rule the old one's name and saves.  A's change to the rule it
// loaded must not take the new rule for it: what C saved is this commit's
// own change, no sign that the rule was edited where it stood.
TEST_F(AnonymousRace, OwnSavedLineIsNoSignOfAnEditInPlace) {
    box.write("fw", "config rule\n\toption name 'r1'\n");
    uci_context *a = context();
    ASSERT_EQ(change(a, uci_set, "fw.@rule[0].dns=d"), UCI_OK);
    uci_context *b = context();
    uci_set_savedir(b, (box / "b-save").c_str());
    ASSERT_EQ(change(b, uci_delete, "fw.@rule[0]"), UCI_OK);
    uci_ptr ptr{};
    char text[] = "fw";
    ASSERT_EQ(uci_lookup_ptr(b, &ptr, text, false), UCI_OK);
    uci_section *added = nullptr;
    ASSERT_EQ(uci_add_section(b, ptr.p, "rule", &added), UCI_OK);
    ASSERT_EQ(change(b, uci_set, std::string("fw.") + added->e.name + ".port=b5"), UCI_OK);
    ASSERT_EQ(commit(b), UCI_OK);
    uci_free_context(b);
    uci_context *c = context();
    ASSERT_EQ(change(c, uci_set, "fw.@rule[0].name=r1"), UCI_OK);
    ASSERT_EQ(save(c), UCI_OK);
    uci_free_context(c);
    const std::string before = read_file(box.conf_path("fw"));
    EXPECT_EQ(commit(a), UCI_ERR_NOTFOUND);
    EXPECT_EQ(read_file(box.conf_path("fw")), before);
    uci_free_context(a);
}

} // namespace
