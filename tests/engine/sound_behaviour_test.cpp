// Situations that could corrupt records, lose changes or report a failure
// as success: each test sets one up and checks that the data survives and
// the result tells the truth.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

class Sound : public ::testing::Test {
  protected:
    void SetUp() override { ctx = box.context(); }

    uci_package *load(const char *name = "net") {
        uci_package *p = nullptr;
        EXPECT_EQ(uci_load(ctx, name, &p), UCI_OK);
        return p;
    }

    // A string lookup with extended syntax into PTR, which keeps TEXT.
    int lookup(uci_ptr *ptr, std::string *text) {
        *ptr = uci_ptr{};
        return uci_lookup_ptr(ctx, ptr, text->data(), true);
    }

    int change(int (*op)(uci_context *, uci_ptr *), std::string text) {
        uci_ptr ptr{};
        int rc = lookup(&ptr, &text);
        return rc != UCI_OK ? rc : op(ctx, &ptr);
    }

    void write_delta(const std::string &dir, const std::string &text) {
        FILE *f = fopen((dir + "/net").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }

    Sandbox box;
    uci_context *ctx = nullptr;
};

// ptr->last (with o and s) names the element the change left in the tree.
TEST_F(Sound, SetFillsLastWithTheLiveElement) {
    box.write("net", "config iface lan\n\toption proto static\n");
    load();
    for (const char *text :
         {"net.lan.mtu=1500", "net.lan.proto=a much longer value", "net.lan.proto=x"}) {
        uci_ptr ptr{};
        std::string copy = text;
        ASSERT_EQ(lookup(&ptr, &copy), UCI_OK);
        ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK) << text;
        ASSERT_NE(ptr.o, nullptr);
        EXPECT_EQ(ptr.last, &ptr.o->e) << text;
        EXPECT_EQ(uci_lookup_option(ctx, ptr.s, ptr.o->e.name), ptr.o) << text;
        EXPECT_STREQ(ptr.o->v.string, ptr.value);
    }
    uci_ptr ptr{};
    std::string copy = "net.lan.mtu";
    ASSERT_EQ(lookup(&ptr, &copy), UCI_OK);
    ASSERT_EQ(uci_delete(ctx, &ptr), UCI_OK);
    EXPECT_EQ(ptr.o, nullptr);
    EXPECT_EQ(ptr.last, &ptr.s->e);
}

// After an extended lookup the record's section name is the section's own;
// a rename points it at the new name, a delete clears it.
TEST_F(Sound, ExtendedRecordSurvivesRenameAndDelete) {
    box.write("net", "config iface lan\nconfig iface wan\n");
    load();
    uci_ptr ptr{};
    std::string text = "net.@iface[0]=first";
    ASSERT_EQ(lookup(&ptr, &text), UCI_OK);
    ASSERT_EQ(uci_rename(ctx, &ptr), UCI_OK);
    EXPECT_STREQ(ptr.section, "first");
    text = "net.@iface[-1]";
    ASSERT_EQ(lookup(&ptr, &text), UCI_OK);
    ASSERT_EQ(uci_delete(ctx, &ptr), UCI_OK);
    EXPECT_EQ(ptr.section, nullptr);
    EXPECT_EQ(ptr.s, nullptr);
}

// A type change never makes an anonymous section named.
TEST_F(Sound, TypeChangeKeepsAnonymity) {
    box.write("net", "config iface\n");
    uci_package *p = load();
    EXPECT_EQ(change(uci_set, "net.@iface[0]=interface"), UCI_OK);
    EXPECT_EQ(export_text(ctx, p), "\nconfig interface\n\n");
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig interface\n\n");
}

// Overwrite writes the package as it is in memory, unsaved changes
// included and saved ones once, and empties the delta file.
TEST_F(Sound, OverwriteCommitWritesMemory) {
    box.write("net", "config iface lan\n");
    uci_package *p = load();
    ASSERT_EQ(change(uci_add_list, "net.lan.dns=a"), UCI_OK);
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    ASSERT_EQ(change(uci_set, "net.lan.proto=dhcp"), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, true), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")),
              "\nconfig iface 'lan'\n\tlist dns 'a'\n\toption proto 'dhcp'\n\n");
    EXPECT_EQ(read_file(box.savedir() + "/net"), "");
    EXPECT_TRUE(uci_list_empty(&p->delta));
}

// Replaying a delta records nothing, so loading and saving never grows
// the delta file.
TEST_F(Sound, ReplayRecordsNothing) {
    box.write("net", "config iface lan\n\toption x 1\n");
    const std::string lines = "net.lan.x=''\n+net.new='t'\n|net.lan.l='v'\n";
    write_delta(box.savedir(), lines);
    for (int round = 0; round < 3; round++) {
        uci_package *p = load();
        EXPECT_TRUE(uci_list_empty(&p->delta));
        ASSERT_EQ(uci_save(ctx, p), UCI_OK);
        ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
    }
    EXPECT_EQ(read_file(box.savedir() + "/net"), lines);
}

// Deltas of extra search directories stay uncommitted overlays: they are
// seen after a commit but never written into the file, so they never
// apply twice.
TEST_F(Sound, OverlaysAreNotCommitted) {
    box.write("net", "config iface lan\n");
    const std::string overlay = box.root() + "/overlay";
    ASSERT_EQ(mkdir(overlay.c_str(), 0755), 0);
    write_delta(overlay, "|net.lan.dns='o'\n");
    ASSERT_EQ(uci_add_delta_path(ctx, overlay.c_str()), UCI_OK);
    for (int round = 0; round < 2; round++) {
        uci_package *p = load();
        ASSERT_EQ(change(uci_set, "net.lan.round=" + std::to_string(round)), UCI_OK);
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
        uci_section *s = uci_lookup_section(ctx, p, "lan");
        uci_option *dns = uci_lookup_option(ctx, s, "dns");
        ASSERT_NE(dns, nullptr);
        EXPECT_EQ(dns->v.list.next->next, &dns->v.list) << "one entry";
        ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
        EXPECT_EQ(read_file(box.conf_path("net")),
                  "\nconfig iface 'lan'\n\toption round '" + std::to_string(round) + "'\n\n");
    }
    EXPECT_EQ(read_file(overlay + "/net"), "|net.lan.dns='o'\n");
}

// A directory on the search path under a second spelling (here the save
// directory) is read once, and a commit, which holds the save directory's
// file locked, does not wait on it as an overlay.
TEST_F(Sound, DirectoryListedTwiceIsReadOnce) {
    box.write("net", "config iface lan\n");
    write_delta(box.savedir(), "|net.lan.dns='saved'\n");
    ASSERT_EQ(uci_add_delta_path(ctx, (box.savedir() + "/.").c_str()), UCI_OK);
    ASSERT_EQ(symlink(box.savedir().c_str(), (box.root() + "/alias").c_str()), 0);
    ASSERT_EQ(uci_add_delta_path(ctx, (box.root() + "/alias").c_str()), UCI_OK);
    uci_package *p = load();
    uci_option *dns = uci_lookup_option(ctx, uci_lookup_section(ctx, p, "lan"), "dns");
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns->v.list.next->next, &dns->v.list) << "one entry";
    EXPECT_EQ(run_child([&] { return uci_commit(ctx, &p, false); }), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\tlist dns 'saved'\n\n");
    EXPECT_EQ(read_file(box.savedir() + "/net"), "");
}

// Revert drops unreadable lines and filters the rest.
TEST_F(Sound, RevertFiltersAroundBadLines) {
    box.write("net", "config iface lan\nconfig iface wan\n");
    write_delta(box.savedir(),
                "garbage!\n\nnet.lan.a='1'\nnet.bad-name='t'\nnet.wan.b='2'\nother.lan.c='3'\n");
    load();
    ASSERT_EQ(change(uci_revert, "net.lan"), UCI_OK);
    EXPECT_EQ(read_file(box.savedir() + "/net"), "net.wan.b='2'\n");
}

// The delta file a revert rewrites keeps its mode, whatever the umask.
TEST_F(Sound, RevertKeepsTheDeltaFilesMode) {
    box.write("net", "config iface lan\nconfig iface wan\n");
    const std::string delta = box.savedir() + "/net";
    write_delta(box.savedir(), "net.lan.a='1'\nnet.wan.b='2'\n");
    ASSERT_EQ(chmod(delta.c_str(), 0640), 0);
    mode_t umask_was = umask(077);
    load();
    EXPECT_EQ(change(uci_revert, "net.lan.a"), UCI_OK);
    umask(umask_was);
    struct stat st;
    ASSERT_EQ(stat(delta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(delta), "net.wan.b='2'\n");
}

// An ADD line for a named section that exists keeps its name.
TEST_F(Sound, AddLineKeepsAnExistingNamedSection) {
    box.write("net", "config iface lan\n");
    write_delta(box.savedir(), "+net.lan='iface'\n");
    uci_package *p = load();
    EXPECT_FALSE(uci_lookup_section(ctx, p, "lan")->anonymous);
    ASSERT_EQ(change(uci_set, "net.lan.x=1"), UCI_OK);
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption x '1'\n\n");
}

// A reused record does not keep a stale COMPLETE.
TEST_F(Sound, ReusedRecordLosesComplete) {
    box.write("net", "config iface lan\n");
    load();
    uci_ptr ptr{};
    ptr.package = "net";
    ptr.section = "lan";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, nullptr, false), UCI_OK);
    ASSERT_TRUE(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE);
    ptr.s = nullptr;
    ptr.section = "missing";
    ASSERT_EQ(uci_lookup_ptr(ctx, &ptr, nullptr, false), UCI_OK);
    EXPECT_FALSE(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE);
    EXPECT_EQ(uci_delete(ctx, &ptr), UCI_ERR_NOTFOUND);
}

// A commit whose re-read of the file fails keeps the caller's package
// alive and its changes pending.
TEST_F(Sound, FailedReparseKeepsThePackage) {
    box.write("net", "config iface lan\n");
    uci_package *p = load();
    ASSERT_EQ(change(uci_set, "net.lan.x=1"), UCI_OK);
    box.write("net", "config iface lan\n\tbogus\n");
    uci_package *held = p;
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_PARSE);
    EXPECT_EQ(p, held);
    EXPECT_EQ(uci_lookup_package(ctx, "net"), p);
    EXPECT_FALSE(uci_list_empty(&p->delta));
    box.write("net", "config iface lan\n");
    ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK);
    EXPECT_EQ(read_file(box.conf_path("net")), "\nconfig iface 'lan'\n\toption x '1'\n\n");
}

// A package from the secondary directory stays there across commits, even
// when the main configuration directory is gone.
TEST_F(Sound, SecondaryDirectoryKeptAcrossCommits) {
    const std::string conf2 = box.root() + "/conf2";
    ASSERT_EQ(mkdir(conf2.c_str(), 0755), 0);
    FILE *f = fopen((conf2 + "/net").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("config iface lan\n", f);
    fclose(f);
    ASSERT_EQ(uci_set_conf2dir(ctx, conf2.c_str()), UCI_OK);
    ASSERT_EQ(uci_set_confdir(ctx, (box.root() + "/gone").c_str()), UCI_OK);
    uci_package *p = load();
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(change(uci_set, "net.lan.x=" + std::to_string(round)), UCI_OK);
        ASSERT_EQ(uci_commit(ctx, &p, false), UCI_OK) << "round " << round;
        EXPECT_TRUE(p->uses_conf2);
    }
    EXPECT_EQ(read_file(conf2 + "/net"), "\nconfig iface 'lan'\n\toption x '1'\n\n");
}

// A named section called like a generated name would merge with the
// anonymous section that gets that name at the next load: the commit
// refuses it and writes nothing.
TEST_F(Sound, CommitRefusesAGeneratedNameThatWouldCollide) {
    box.write("net", "config iface\n\toption a 1\n");
    uci_package *p = load();
    // Written first, it takes counter 1, and the anonymous section that
    // follows would be generated as cfg02a57d.
    ASSERT_EQ(change(uci_set, "net.cfg02a57d=iface"), UCI_OK);
    ASSERT_EQ(uci_reorder_section(ctx, uci_lookup_section(ctx, p, "cfg02a57d"), 0), UCI_OK);
    EXPECT_EQ(uci_commit(ctx, &p, true), UCI_ERR_DUPLICATE);
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_DUPLICATE);
    EXPECT_EQ(read_file(box.conf_path("net")), "config iface\n\toption a 1\n");
}

// The same name written after the anonymous section would merge the two.
TEST_F(Sound, CommitRefusesAGeneratedNameThatWouldMerge) {
    box.write("net", "config iface lan\nconfig iface\n\toption a 1\n");
    uci_package *p = load();
    // Without lan, the anonymous section is generated as cfg01a57d.
    ASSERT_EQ(change(uci_delete, "net.lan"), UCI_OK);
    ASSERT_EQ(change(uci_set, "net.cfg01a57d=iface"), UCI_OK);
    ASSERT_EQ(change(uci_set, "net.cfg01a57d.b=2"), UCI_OK);
    EXPECT_EQ(uci_commit(ctx, &p, false), UCI_ERR_DUPLICATE);
    EXPECT_EQ(read_file(box.conf_path("net")), "config iface lan\nconfig iface\n\toption a 1\n");
}

// uci_add_section never hands out a name that a section already has: the
// next counter value is taken, and the saved ADD keeps the two apart.
TEST_F(Sound, AddedSectionSkipsAGeneratedNameInUse) {
    // Counted second, the next iface would be generated as cfg02a57d.
    box.write("net", "config iface cfg02a57d\n\toption keep 1\n");
    uci_package *p = load();
    uci_section *s = nullptr;
    ASSERT_EQ(uci_add_section(ctx, p, "iface", &s), UCI_OK);
    EXPECT_STREQ(s->e.name, "cfg03a57d");
    EXPECT_EQ(uci_lookup_section(ctx, p, "cfg03a57d"), s);
    ASSERT_EQ(uci_add_section(ctx, p, "iface", &s), UCI_OK);
    EXPECT_STREQ(s->e.name, "cfg04a57d");
    ASSERT_EQ(uci_save(ctx, p), UCI_OK);
    ASSERT_EQ(uci_unload(ctx, p), UCI_OK);
    p = load();
    int sections = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) sections++;
    EXPECT_EQ(sections, 3);
    EXPECT_STREQ(uci_lookup_section(ctx, p, "cfg02a57d")->type, "iface");
    EXPECT_NE(uci_lookup_option(ctx, uci_lookup_section(ctx, p, "cfg02a57d"), "keep"), nullptr);
}

// Write failures (here a file size limit) are reported, and leave the
// config and delta files as they were.
TEST_F(Sound, WriteFailuresAreReportedAndTouchNothing) {
    const std::string config = "config iface lan\n\toption keep me\n";
    box.write("net", config);
    write_delta(box.savedir(), "net.lan.saved='yes'\n");
    int rc = run_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        uci_package *p = load();
        if (!p || change(uci_set, "net.lan.big=" + std::string(4096, 'b')) != UCI_OK)
            return 100;
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int save = uci_save(ctx, p);
        int commit = uci_commit(ctx, &p, false);
        return save == UCI_ERR_IO && commit == UCI_ERR_IO ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(box.conf_path("net")), config);
    EXPECT_EQ(read_file(box.savedir() + "/net"), "net.lan.saved='yes'\n");
}

// Contexts share no backend: switching one does not touch another.
TEST_F(Sound, BackendsPerContext) {
    uci_context *other = uci_alloc_context();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(uci_set_backend(other, "other"), UCI_ERR_NOTFOUND);
    EXPECT_EQ(uci_set_backend(other, "file"), UCI_OK);
    EXPECT_NE(other->backend, ctx->backend);
    uci_free_context(other);
    EXPECT_STREQ(ctx->backend->e.name, "file");
    EXPECT_EQ(ctx->backends.next, &ctx->backend->e.list);
}

// Callers of the backend table (ctx->backend->load and the others) get
// what the calls of those names give, and the context's error with it.
TEST_F(Sound, FileBackendHooksActLikeTheirCalls) {
    box.write("net", "config iface lan\n\toption mtu 1500\n");
    uci_backend *b = ctx->backend;
    ctx->err = UCI_ERR_PARSE;
    EXPECT_EQ(b->load(ctx, "none"), nullptr);
    EXPECT_EQ(ctx->err, UCI_ERR_NOTFOUND);
    uci_package *p = b->load(ctx, "net");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ctx->err, UCI_OK);
    EXPECT_EQ(b->load(ctx, "net"), nullptr);
    EXPECT_EQ(ctx->err, UCI_ERR_DUPLICATE);

    char **list = b->list_configs(ctx);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[0], "net");
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(ctx->err, UCI_OK);
    free(list);

    std::string text = "net.lan.mtu=1400";
    uci_ptr ptr{};
    ASSERT_EQ(lookup(&ptr, &text), UCI_OK);
    ASSERT_EQ(uci_set(ctx, &ptr), UCI_OK);
    b->commit(ctx, &p, false);
    EXPECT_EQ(ctx->err, UCI_OK);
    EXPECT_EQ(read_file(box.confdir() + "/net"), "\nconfig iface 'lan'\n\toption mtu '1400'\n\n");
    uci_package *none = nullptr;
    b->commit(ctx, &none, false);
    EXPECT_EQ(ctx->err, UCI_ERR_INVAL);
}

} // namespace
