/*
 * Fails every allocation in turn over three workloads, two of the engine
 * (context, load with deltas, lookups, every change, save, commit, export,
 * revert, import; and a commit merging into a file another writer rewrote,
 * which reuses the caller's unchanged sections) and one of librova (every
 * entry point), and checks after each run: no crash, the failing step
 * returned its failure result, a failed change changed nothing, a failed
 * commit left the package's records as they were, the package in memory
 * and the files on disk are whole, and no block leaked.
 *
 *   reliability_alloc_failure [engine|merge|rova|init]...   (default: all)
 *
 * Prints the number of allocation points failed per workload.
 */
#include "alloc_shim.h"
#include "files.h"
#include "package_records.h"
#include "scratch_dir.h"
#include "support.h"

#include <rova.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace reliab;
using namespace test_support;

namespace {

// Two named sections, then two anonymous ones of one type, so that steps can address sections by
// name and by index: net.@iface[-1] is wan and net.@rule[0] is the rule named r0. The step tables
// spell out values from this text (dhcp for wan's proto, a list of a and b for lan's dns), so an
// edit here must be carried over to them.
const char kNetConfig[] = "config iface 'lan'\n"
                          "\toption proto 'static'\n"
                          "\toption ipaddr '10.0.0.1'\n"
                          "\tlist dns 'a'\n"
                          "\tlist dns 'b'\n"
                          "\n"
                          "config iface 'wan'\n"
                          "\toption proto 'dhcp'\n"
                          "\n"
                          "config rule\n"
                          "\toption name 'r0'\n"
                          "\n"
                          "config rule\n"
                          "\toption name 'r1'\n";
// The first line sets an option the config file lacks, the second adds one item to an existing
// list. After a load, lan has mtu 1500 and dns holds a, b and c, which is what the load step
// checks.
const char kNetDelta[] = "net.lan.mtu='1500'\n|net.lan.dns='c'\n";
// A second package, so that one step can load and unload something while net stays loaded.
// Fixture::strays expects its file to be present.
const char kOtherConfig[] = "config host 'h'\n\toption name 'x'\n";

// The merge workload's file as loaded, and as another writer rewrote it:
// wan changed, guest gone, iot new, h3 moved up, vpn written in two parts,
// a rule added before the others, so that the caller's r1 and r2 come under
// other generated names (and are lent under those), and get new ones again
// once the caller's deletion of r0 applies.
const char kMergeConfig[] = "config iface 'lan'\n\toption proto 'static'\n\tlist dns 'a'\n"
                            "config iface 'wan'\n\toption proto 'dhcp'\n"
                            "config iface 'guest'\n\toption proto 'static'\n"
                            "config iface 'vpn'\n\toption proto 'none'\n"
                            "config host 'h1'\n\toption name 'x'\n\tlist alias 'a'\n"
                            "config host 'h2'\n\toption name 'y'\n"
                            "config host 'h3'\n\toption name 'z'\n"
                            "config rule\n\toption name 'r0'\n"
                            "config rule\n\toption name 'r1'\n"
                            "config rule\n\toption name 'r2'\n"
                            "config rule\n\toption name 'r3'\n";
// The sections are written so that they export the same text as in kMergeConfig where they are
// meant to be unchanged (lan, h1, h2, h3 and the rules r0 to r3). A stray difference in one of
// them would turn a reused section into a changed one.
const char kMergeRewritten[] = "config iface 'lan'\n\toption proto 'static'\n\tlist dns 'a'\n"
                               "config iface 'iot'\n\toption proto 'static'\n"
                               "config iface 'wan'\n\toption proto 'pppoe'\n"
                               "config iface 'vpn'\n\toption proto 'none'\n"
                               "config host 'h3'\n\toption name 'z'\n"
                               "config host 'h1'\n\toption name 'x'\n\tlist alias 'a'\n"
                               "config host 'h2'\n\toption name 'y'\n"
                               "config iface 'vpn'\n\toption mtu '1400'\n"
                               "config rule\n\toption name 'first'\n"
                               "config rule\n\toption name 'r0'\n"
                               "config rule\n\toption name 'r1'\n"
                               "config rule\n\toption name 'r2'\n"
                               "config rule\n\toption name 'r3'\n";

// Counts over all workloads and runs. A failed check does not stop the run; main turns a nonzero
// count into exit status 1.
int failures = 0;

// The shim is paused because printing may allocate, and such an allocation would otherwise be
// counted or made to fail. The text in what is built before this pause starts, so callers must be
// paused or disarmed themselves when they put it together.
void fail(long nth, const char *workload, const char *step, const std::string &what) {
    AllocShimPaused hold;
    ++failures;
    fprintf(stderr, "FAIL %s, allocation %ld failed in step '%s': %s\n", workload, nth, step,
            what.c_str());
}

// One fixture serves every run of every workload. The order of the members matters: they are
// initialised as declared, and both paths are asked from dir, so dir has to come first.
struct Fixture {
    ScratchDir dir{"reliab-alloc"};
    std::string confdir = dir.confdir();
    std::string savedir = dir.savedir();

    // Every run must start from the same files, or allocation number n would not be the same
    // allocation from one run to the next. Both trees are therefore removed and written anew,
    // which also drops the files and deltas of the run before. An empty delta text still creates
    // an empty delta file.
    void reset(const char *net, const char *delta) {
        AllocShimPaused hold;
        remove_tree(confdir);
        remove_tree(savedir);
        mkdir(confdir.c_str(), 0755);
        mkdir(savedir.c_str(), 0700);
        write_file_or_abort(confdir + "/net", net);
        write_file_or_abort(confdir + "/other", kOtherConfig);
        write_file_or_abort(savedir + "/net", delta);
    }

    // Files a failed commit or save left in the configuration directory
    // (temporary files, say), as a list of names.
    std::string strays() const {
        AllocShimPaused hold;
        std::string names;
        // The entries passed over are the directory itself and the two files written by reset;
        // whatever else is there counts as left behind. An empty result means that nothing was.
        for (const auto &entry : snapshot_tree(confdir)) {
            if (entry.first != "." && entry.first != "net" && entry.first != "other")
                names += entry.first + " ";
        }
        return names;
    }
};

// A lookup string in a static buffer, so that making it allocates nothing.
char *lookup_text(const char *s) {
    // The buffer is shared by all calls, so a uci_ptr whose fields point into the text is good
    // only until the next call. It is writable since uci_lookup_ptr takes a char *, and text
    // beyond 255 characters is cut off.
    static char buf[256];
    snprintf(buf, sizeof buf, "%s", s);
    return buf;
}

// ---- engine workload ----------------------------------------------------

struct EngineRun {
    Fixture *fx;
    long nth; // allocation made to fail, 0 for none
    uci_context *ctx = nullptr;
    // The steps set this again by lookup rather than rely on the value of an earlier step, because
    // a commit or revert can put another package object in its place.
    uci_package *p = nullptr;
    // One entry for each step that ran, in step order. The first run's list becomes the clean
    // results that later runs are compared with by index.
    std::vector<int> results;
};

using EngineStep = int (*)(EngineRun &);

// Looks up the text in extended syntax, then hands the filled ptr to op. The injected failure may
// strike in either half; a failed lookup returns its own code and op is not called.
int ptr_op(EngineRun &r, const char *text, int (*op)(uci_context *, uci_ptr *)) {
    uci_ptr ptr = {};
    int rc = uci_lookup_ptr(r.ctx, &ptr, lookup_text(text), true);
    if (rc != 0)
        return rc;
    r.p = ptr.p;
    return op(r.ctx, &ptr);
}

// Returns the engine's code if the lookup fails, and -1 if it claims success but the option is
// missing, is not a string or has another value. The engine's own codes are not negative, so
// run_workload can tell a wrong answer from a reported failure.
int lookup_value(EngineRun &r, const char *text, const char *want) {
    uci_ptr ptr = {};
    int rc = uci_lookup_ptr(r.ctx, &ptr, lookup_text(text), true);
    if (rc != 0)
        return rc;
    r.p = ptr.p;
    if (!(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) || !ptr.o || ptr.o->type != UCI_TYPE_STRING ||
        strcmp(ptr.o->v.string, want) != 0)
        return -1; // wrong answer, not a failure result
    return 0;
}

// Walks the list itself instead of calling uci_lookup_section, so it allocates nothing and does
// not depend on the engine's own name lookup. With duplicate names the first one wins; nullptr
// means there is none.
uci_section *section_named(uci_package *p, const char *name) {
    struct uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (strcmp(e->name, name) == 0)
            return uci_to_section(e);
    }
    return nullptr;
}

// Commits package "net" of the run (OVERWRITE as uci_commit takes it).
int commit_net(EngineRun &r, bool overwrite) {
    // The package is found afresh because uci_commit receives the address of r.p and may store
    // another pointer there. If it is no longer loaded, the step reports that instead of passing
    // null to the engine.
    if (!(r.p = find_package(r.ctx, "net")))
        return UCI_ERR_NOTFOUND;
    return uci_commit(r.ctx, &r.p, overwrite);
}

// One row of a workload. The rows run in order on one EngineRun, and run is a plain function
// pointer, so its lambda can capture nothing: whatever one step leaves for the next has to go
// through EngineRun or the files.
struct EngineStepDef {
    const char *name;
    EngineStep run;
    // The kind selects the checks in run_workload. A Setup step that fails ends the run, Change
    // and Commit steps are compared with a snapshot taken before them, and Commit steps also have
    // the config file checked. Read and Other steps get just the checks on their result.
    enum Kind { Setup, Read, Change, Commit, Other } kind;
};

// The order is part of the test, as later steps use what earlier ones made. Section extra is
// created as host, retyped to device and then renamed to extra2; wan's mtu is created and later
// renamed. The dns list goes from a, b, c to a, b, c, d with the added item, then to b, c, d when
// a is removed by value, and to c, d when index 0 is deleted. kMergeSteps reuses the first three
// rows by index, so those must stay the setup steps.
const EngineStepDef kEngineSteps[] = {
    {"uci_alloc_context",
     [](EngineRun &r) -> int {
         // This call returns a pointer and no code, so null is turned into UCI_ERR_MEM to pass
         // through the same result checks as the other steps. The run then ends, since the step is
         // a Setup step and the following ones need a context.
         r.ctx = uci_alloc_context();
         return r.ctx ? 0 : UCI_ERR_MEM;
     },
     EngineStepDef::Setup},
    {"uci_set_confdir",
     [](EngineRun &r) -> int { return uci_set_confdir(r.ctx, r.fx->confdir.c_str()); },
     EngineStepDef::Setup},
    {"uci_set_savedir",
     [](EngineRun &r) -> int { return uci_set_savedir(r.ctx, r.fx->savedir.c_str()); },
     EngineStepDef::Setup},
    {"uci_load with deltas",
     [](EngineRun &r) -> int {
         int rc = uci_load(r.ctx, "net", &r.p);
         if (rc != 0)
             return rc;
         // A load that succeeds has applied the delta file too.
         uci_section *lan = section_named(r.p, "lan");
         // A null lan carries through to null options, so a missing section yields -1 and not a
         // crash. The list must have 3 items, two from the config file and one from the delta; 2
         // would mean that the load reported success with the delta only partly applied.
         uci_option *mtu = lan ? uci_lookup_option(r.ctx, lan, "mtu") : nullptr;
         uci_option *dns = lan ? uci_lookup_option(r.ctx, lan, "dns") : nullptr;
         if (!mtu || strcmp(mtu->v.string, "1500") != 0 || !dns || dns->type != UCI_TYPE_LIST ||
             list_length(&dns->v.list) != 3)
             return -1;
         return 0;
     },
     EngineStepDef::Read},
    {"extended lookup",
     [](EngineRun &r) -> int { return lookup_value(r, "net.@iface[-1].proto", "dhcp"); },
     EngineStepDef::Read},
    {"lookup by names",
     [](EngineRun &r) -> int {
         // With a null string, the lookup goes by the three names filled in here instead of
         // parsing text. A zero result without the complete flag is a wrong answer, hence -1.
         uci_ptr ptr = {};
         ptr.package = "net";
         ptr.section = "lan";
         ptr.option = "ipaddr";
         int rc = uci_lookup_ptr(r.ctx, &ptr, nullptr, false);
         if (rc != 0)
             return rc;
         r.p = ptr.p;
         return (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) ? 0 : -1;
     },
     EngineStepDef::Read},
    {"set: other length",
     [](EngineRun &r) -> int { return ptr_op(r, "net.lan.ipaddr=10.0.0.254", uci_set); },
     EngineStepDef::Change},
    {"set: same length",
     [](EngineRun &r) -> int { return ptr_op(r, "net.wan.proto=dhcq", uci_set); },
     EngineStepDef::Change},
    {"set: new option", [](EngineRun &r) -> int { return ptr_op(r, "net.wan.mtu=1400", uci_set); },
     EngineStepDef::Change},
    {"set: new section", [](EngineRun &r) -> int { return ptr_op(r, "net.extra=host", uci_set); },
     EngineStepDef::Change},
    {"set: section type",
     [](EngineRun &r) -> int { return ptr_op(r, "net.extra=device", uci_set); },
     EngineStepDef::Change},
    {"add_list: existing list",
     [](EngineRun &r) -> int { return ptr_op(r, "net.lan.dns=d", uci_add_list); },
     EngineStepDef::Change},
    {"add_list: new list",
     [](EngineRun &r) -> int { return ptr_op(r, "net.wan.ntp=pool", uci_add_list); },
     EngineStepDef::Change},
    {"add_list: string to list",
     [](EngineRun &r) -> int { return ptr_op(r, "net.wan.proto=second", uci_add_list); },
     EngineStepDef::Change},
    {"del_list", [](EngineRun &r) -> int { return ptr_op(r, "net.lan.dns=a", uci_del_list); },
     EngineStepDef::Change},
    {"delete: list index",
     [](EngineRun &r) -> int { return ptr_op(r, "net.lan.dns=0", uci_delete); },
     EngineStepDef::Change},
    {"delete: option", [](EngineRun &r) -> int { return ptr_op(r, "net.lan.ipaddr", uci_delete); },
     EngineStepDef::Change},
    {"delete: section", [](EngineRun &r) -> int { return ptr_op(r, "net.@rule[0]", uci_delete); },
     EngineStepDef::Change},
    {"rename: option",
     [](EngineRun &r) -> int { return ptr_op(r, "net.wan.mtu=mtu2", uci_rename); },
     EngineStepDef::Change},
    {"rename: section",
     [](EngineRun &r) -> int { return ptr_op(r, "net.extra=extra2", uci_rename); },
     EngineStepDef::Change},
    {"add_section",
     [](EngineRun &r) -> int {
         if (!(r.p = find_package(r.ctx, "net")))
             return UCI_ERR_NOTFOUND;
         uci_section *s = nullptr;
         // The new section's pointer is not used afterwards; the step is judged by its result and
         // by the state of the package.
         return uci_add_section(r.ctx, r.p, "host", &s);
     },
     EngineStepDef::Change},
    {"reorder_section",
     [](EngineRun &r) -> int {
         if (!(r.p = find_package(r.ctx, "net")))
             return UCI_ERR_NOTFOUND;
         uci_section *wan = section_named(r.p, "wan");
         // Position 0 moves wan in front of lan, so the commits further down also have to write a
         // changed section order.
         return wan ? uci_reorder_section(r.ctx, wan, 0) : UCI_ERR_NOTFOUND;
     },
     EngineStepDef::Change},
    {"save",
     [](EngineRun &r) -> int {
         if (!(r.p = find_package(r.ctx, "net")))
             return UCI_ERR_NOTFOUND;
         // From here on there are changes in the delta file as well as, after the next step,
         // pending ones in memory, and the commit that follows has to deal with both.
         return uci_save(r.ctx, r.p);
     },
     EngineStepDef::Other},
    {"set after save", [](EngineRun &r) -> int { return ptr_op(r, "net.lan.proto=none", uci_set); },
     EngineStepDef::Change},
    {"commit", [](EngineRun &r) -> int { return commit_net(r, false); }, EngineStepDef::Commit},
    {"set after commit", [](EngineRun &r) -> int { return ptr_op(r, "net.lan.x=1", uci_set); },
     EngineStepDef::Change},
    {"commit overwrite", [](EngineRun &r) -> int { return commit_net(r, true); },
     EngineStepDef::Commit},
    {"export",
     [](EngineRun &r) -> int {
         char *buf = nullptr;
         size_t len = 0;
         FILE *f;
         {
             AllocShimPaused hold; // the stream's own setup is not the workload
             f = open_memstream(&buf, &len);
         }
         if (!f)
             abort();
         int rc = uci_export(r.ctx, f, nullptr, true);
         // Closing comes before the free: fclose flushes the memory stream and may still move the
         // buffer, and only then does buf hold its final address.
         fclose(f);
         free(buf);
         return rc;
     },
     EngineStepDef::Other},
    {"list_configs",
     [](EngineRun &r) -> int {
         // Starts as null so that the free below is harmless if the call fails before setting it.
         // Only the array itself is freed; names held in blocks of their own would show up in the
         // leak count.
         char **list = nullptr;
         int rc = uci_list_configs(r.ctx, &list);
         free(list);
         return rc;
     },
     EngineStepDef::Other},
    {"set then revert",
     [](EngineRun &r) -> int {
         int rc = ptr_op(r, "net.wan.tmp=1", uci_set);
         if (rc != 0)
             return rc;
         // Saving moves the new option into the delta file, so the revert has to take it out of
         // the file too and not just out of memory.
         rc = uci_save(r.ctx, find_package(r.ctx, "net"));
         if (rc != 0)
             return rc;
         uci_ptr ptr = {};
         rc = uci_lookup_ptr(r.ctx, &ptr, lookup_text("net.wan.tmp"), true);
         if (rc != 0)
             return rc;
         rc = uci_revert(r.ctx, &ptr);
         // The pointer held before the revert may no longer be the loaded package, so it is looked
         // up again.
         r.p = find_package(r.ctx, "net");
         return rc;
     },
     EngineStepDef::Other},
    {"get_errorstr",
     [](EngineRun &r) -> int {
         uci_ptr ptr = {};
         // The malformed section reference is there to leave an error in the context for
         // uci_get_errorstr to describe, so the lookup's result is ignored. The message may stay
         // null when its allocation fails, which free accepts. The step has no result of its own
         // and returns 0; it tests for crashes and leaks.
         uci_lookup_ptr(r.ctx, &ptr, lookup_text("net.@bad"), true);
         char *msg = nullptr;
         uci_get_errorstr(r.ctx, &msg, "x");
         free(msg);
         return 0;
     },
     EngineStepDef::Other},
    {"load and unload",
     [](EngineRun &r) -> int {
         uci_package *o = nullptr;
         int rc = uci_load(r.ctx, "other", &o);
         // After a failed load there is nothing to unload, and the load's code is the one to
         // report.
         return rc != 0 ? rc : uci_unload(r.ctx, o);
     },
     EngineStepDef::Other},
    {"import",
     [](EngineRun &r) -> int {
         // An array and not a string literal, because fmemopen takes a pointer to non-const
         // memory. The imported package stays loaded, so the checks at the end of run_workload
         // examine it along with net.
         static char text[] = "package imp\nconfig t 'a'\n\toption o 'v'\n\tlist l 'x'\n";
         FILE *f;
         {
             AllocShimPaused hold;
             f = fmemopen(text, strlen(text), "r");
         }
         if (!f)
             abort();
         uci_package *ip = nullptr;
         int rc = uci_import(r.ctx, f, "imp", &ip, true);
         fclose(f);
         return rc;
     },
     EngineStepDef::Other},
};

// The caller changes a section and renames and deletes anonymous ones; a
// second context saves changes to sections the caller holds as they are in
// the file; another writer rewrites the file; then the caller's commit
// merges, and a later one must succeed whatever failed before it.
const EngineStepDef kMergeSteps[] = {
    kEngineSteps[0],
    kEngineSteps[1],
    kEngineSteps[2],
    {"uci_load", [](EngineRun &r) -> int { return uci_load(r.ctx, "net", &r.p); },
     EngineStepDef::Read},
    {"set", [](EngineRun &r) -> int { return ptr_op(r, "net.lan.mtu=1500", uci_set); },
     EngineStepDef::Change},
    {"delete: anonymous section",
     [](EngineRun &r) -> int { return ptr_op(r, "net.@rule[0]", uci_delete); },
     EngineStepDef::Change},
    {"rename: anonymous section",
     [](EngineRun &r) -> int { return ptr_op(r, "net.@rule[2]=ssh", uci_rename); },
     EngineStepDef::Change},
    {"another context saves",
     [](EngineRun &r) -> int {
         // The whole step is paused: it only sets the scene, and the failures are meant for the
         // caller's context. An allocation in here is therefore never the one that fails.
         AllocShimPaused hold;
         uci_context *other = open_context(r.fx->confdir, r.fx->savedir);
         uci_package *q = nullptr;
         int rc = uci_load(other, "net", &q);
         // Each call runs only while rc is still 0, so the first error is the one returned. Here
         // h1 gets the name x1 and a second alias b.
         for (const char *text : {"net.h1.name=x1", "net.h1.alias=b"}) {
             uci_ptr ptr = {};
             if (rc == 0)
                 rc = uci_lookup_ptr(other, &ptr, lookup_text(text), true);
             if (rc == 0)
                 rc = strstr(text, "alias") ? uci_add_list(other, &ptr) : uci_set(other, &ptr);
         }
         // The equals sign picks the operation: h3 is deleted, and @rule[1] is renamed to last.
         // The caller has not saved its deletion of r0, so this context still sees r0 at index 0
         // and index 1 is r1.
         for (const char *text : {"net.h3", "net.@rule[1]=last"}) {
             uci_ptr ptr = {};
             if (rc == 0)
                 rc = uci_lookup_ptr(other, &ptr, lookup_text(text), true);
             if (rc == 0)
                 rc = strchr(text, '=') ? uci_rename(other, &ptr) : uci_delete(other, &ptr);
         }
         if (rc == 0)
             rc = uci_save(other, q);
         uci_free_context(other);
         return rc;
     },
     EngineStepDef::Other},
    {"another writer rewrites the file",
     [](EngineRun &r) -> int {
         AllocShimPaused hold;
         // This has to come after the load and after the other context's save. The merge commit
         // then meets a file that no longer matches what the caller loaded, a delta written
         // against the old file, and the caller's own unsaved changes, all at once.
         write_file_or_abort(r.fx->confdir + "/net", kMergeRewritten);
         return 0;
     },
     EngineStepDef::Other},
    {"merge commit", [](EngineRun &r) -> int { return commit_net(r, false); },
     EngineStepDef::Commit},
    {"set after merge", [](EngineRun &r) -> int { return ptr_op(r, "net.h2.name=y2", uci_set); },
     EngineStepDef::Change},
    {"commit after merge",
     [](EngineRun &r) -> int {
         // Read before the commit, to tell a failure in an earlier step from one injected into
         // this commit. run_workload tolerates odd results after an earlier failure, so a nonzero
         // code in that case is turned into -1, which it always reports. If the commit itself
         // takes the failure, its own code goes through unchanged.
         bool failed_before = alloc_shim_injected();
         int rc = commit_net(r, false);
         return rc != 0 && failed_before ? -1 : rc;
     },
     EngineStepDef::Commit},
};

// What run_workload needs to run a step table: the steps and the files to start from. Results are
// matched by index, so a table has to stay the same for all runs of a workload.
struct EngineWorkload {
    const char *name;
    const EngineStepDef *steps;
    size_t count;
    const char *config; // the net package's file and delta file
    const char *delta;
};

const EngineWorkload kEngine = {
    "engine", kEngineSteps, sizeof kEngineSteps / sizeof kEngineSteps[0], kNetConfig, kNetDelta};
const EngineWorkload kMerge = {"merge", kMergeSteps, sizeof kMergeSteps / sizeof kMergeSteps[0],
                               kMergeConfig, ""};

// Each section is found by name as the first of its name in the list.
bool lookups_match(uci_context *ctx, uci_package *p) {
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *found = uci_lookup_section(ctx, p, se->name);
        uci_element *first;
        // The inner walk is sure to stop on a match, at the latest at se itself, so first never
        // ends up at the list head. With duplicate names the lookup must return the earliest
        // section, not merely one with that name.
        uci_foreach_element(&p->sections, first) if (strcmp(first->name, se->name) == 0) break;
        if (!found || &found->e != first || found->package != p)
            return false;
    }
    return true;
}

// The names of the package's sections in order: an export leaves out those
// of anonymous sections, which a merge lends under other names.
std::string section_names(uci_package *p) {
    std::string names;
    uci_element *se;
    uci_foreach_element(&p->sections, se) names += std::string(se->name) + " ";
    return names;
}

// Pending changes of the package, to tell that a failed change left none.
int pending(uci_package *p) {
    // The -1 for no package cannot equal a real length, so a package that got lost shows up as a
    // difference.
    return p ? list_length(&p->delta) : -1;
}

// Runs the workload with allocation nth failing; returns the step results.
// Checks made here are those that need the state between steps.
std::vector<int> run_workload(const EngineWorkload &w, Fixture &fx, long nth,
                              const std::vector<int> *clean) {
    const char *workload = w.name;
    // The files are set up before the block count is taken and before the shim is armed, so
    // neither the leak check nor the numbering of allocations includes them.
    fx.reset(w.config, w.delta);
    EngineRun r{&fx, nth, nullptr, nullptr, {}};
    long live_before = alloc_shim_live_blocks();
    alloc_shim_arm(nth);
    // Index of the step that took the injected failure, kept to name that step if blocks turn out
    // to have leaked; -1 if there was none.
    int failed_at = -1;
    size_t i = 0;
    for (; i < w.count; ++i) {
        const EngineStepDef &step = w.steps[i];
        // Compared with the flag after the step, this tells whether the failure struck in this
        // step or in an earlier one. The checks below depend on that difference.
        bool was_injected = alloc_shim_injected();
        std::string before, names_before, disk_before;
        int pending_before = 0;
        uci_package *p_before = nullptr;
        std::vector<const void *> records_before;
        // The snapshot holds the exported text, section names, number of pending changes,
        // addresses of the records and bytes of the config file. It is taken with the shim paused,
        // so that the extra work does not shift the allocation numbers.
        if (step.kind == EngineStepDef::Change || step.kind == EngineStepDef::Commit) {
            AllocShimPaused hold;
            p_before = find_package(r.ctx, "net");
            before = p_before ? export_package(r.ctx, p_before) : "";
            pending_before = pending(p_before);
            disk_before = read_file(fx.confdir + "/net");
            if (p_before) {
                records_before = package_records(p_before);
                names_before = section_names(p_before);
            }
        }
        int rc = step.run(r);
        // Lasts until the end of the loop body, so of each round only the step itself runs with
        // the shim active. The checks may allocate freely.
        AllocShimPaused hold;
        r.results.push_back(rc);
        bool injected_here = !was_injected && alloc_shim_injected();
        if (injected_here)
            failed_at = static_cast<int>(i);
        // Until the failure strikes, a run must behave just like the clean one. Afterwards results
        // may differ, for instance when a section was never created and later steps do not find
        // it.
        if (!injected_here && !was_injected && clean && rc != (*clean)[i])
            fail(nth, workload, step.name,
                 "result " + std::to_string(rc) + " without a failure, clean run gave " +
                     std::to_string((*clean)[i]));
        // Out of memory is reported as such, by file operations too.
        if (injected_here && rc != 0 && rc != UCI_ERR_MEM)
            fail(nth, workload, step.name, "failure result " + std::to_string(rc));
        // Callers may read the error from the context instead of the return value, so both must
        // agree. Step 0 is left out as it creates the context, and -1 is left out because it comes
        // from this test and not from the engine.
        if (injected_here && rc > 0 && i > 0 && r.ctx && r.ctx->err != rc)
            fail(nth, workload, step.name,
                 "ctx->err " + std::to_string(r.ctx->err) + " for result " + std::to_string(rc));
        // A -1 is reported in either case; the two checks differ only in whether this step or an
        // earlier one took the failure.
        if (rc == -1 && !injected_here)
            fail(nth, workload, step.name, "wrong answer after an earlier failure");
        if (rc == -1 && injected_here)
            fail(nth, workload, step.name, "success reported but the result is wrong");
        if (step.kind == EngineStepDef::Setup && rc != 0)
            break; // the context would use the system's directories
        uci_package *p_after = r.ctx ? find_package(r.ctx, "net") : nullptr;
        // These checks apply to any failing Change or Commit, not only to the step that took the
        // injected failure: a later step that fails because of it must leave the package alone as
        // well.
        if ((step.kind == EngineStepDef::Change || step.kind == EngineStepDef::Commit) && rc != 0 &&
            p_before) {
            // A failed change has to keep the same package object. For a commit the text is
            // compared here, and its object and record addresses are compared further down.
            if (p_after != p_before && step.kind == EngineStepDef::Change)
                fail(nth, workload, step.name, "failed change replaced the package");
            else if (p_after && export_package(r.ctx, p_after) != before)
                fail(nth, workload, step.name, "failed operation changed the package");
            if (step.kind == EngineStepDef::Change && pending(p_after) != pending_before)
                fail(nth, workload, step.name, "failed change left a pending change");
            if (!p_after)
                fail(nth, workload, step.name, "failed operation unloaded the package");
            if (p_after && step.kind == EngineStepDef::Commit) {
                // The addresses are compared because a caller may hold pointers to sections and
                // options across a failed commit; equal text in new records would leave those
                // pointers dangling. The checks are chained, so only the first difference is
                // reported.
                if (p_after != p_before || package_records(p_after) != records_before)
                    fail(nth, workload, step.name, "failed commit replaced records");
                else if (section_names(p_after) != names_before)
                    fail(nth, workload, step.name, "failed commit renamed sections");
                else if (pending(p_after) != pending_before)
                    fail(nth, workload, step.name, "failed commit changed the pending changes");
                else if (!lookups_match(r.ctx, p_after))
                    fail(nth, workload, step.name, "failed commit broke the name lookups");
            }
        }
        if (step.kind == EngineStepDef::Commit) {
            std::string disk = read_file(fx.confdir + "/net");
            if (rc != 0 && disk != disk_before)
                fail(nth, workload, step.name, "failed commit changed the config file");
            if (rc == 0 && p_after) {
                std::string exported;
                // The file is parsed and exported again before the comparison, so both sides are
                // in the engine's own output form and differences in layout do not count.
                if (!reparse(disk, "net", &exported) || exported != export_package(r.ctx, p_after))
                    fail(nth, workload, step.name, "committed file differs from the package");
            }
        }
    }
    // The closing checks must not run into the failure. Disarming keeps the injected flag and the
    // count of allocations, which fail_each reads after the run.
    alloc_shim_disarm();
    {
        AllocShimPaused hold;
        // The context is null if its own allocation was the one that failed. Package imp exists
        // only once the import step has run, and a package that is not loaded is passed over.
        if (r.ctx) {
            for (const char *name : {"net", "imp"}) {
                if (uci_package *p = find_package(r.ctx, name)) {
                    std::string fault = check_package(r.ctx, p);
                    if (!fault.empty())
                        fail(nth, workload, "final package", std::string(name) + ": " + fault);
                }
            }
            uci_free_context(r.ctx);
        }
        // The files on disk load whole in a fresh context.
        uci_context *fresh = open_context(fx.confdir, fx.savedir);
        uci_package *p = nullptr;
        int rc = uci_load(fresh, "net", &p);
        if (rc != 0)
            fail(nth, workload, "reload", "the package no longer loads: " + std::to_string(rc));
        else if (std::string fault = check_package(fresh, p); !fault.empty())
            fail(nth, workload, "reload", fault);
        // Every line of the delta file is a whole change (no value of the
        // workload spans lines), so each one was read back.
        std::string delta = read_file(fx.savedir + "/net");
        long lines = std::count(delta.begin(), delta.end(), '\n');
        // p can be used only if the reload succeeded. The test of the last character is needed
        // besides the count: for a file with one whole line and a torn second one, the newlines
        // give 1, and if the torn line was not read the list also has 1.
        if (rc == 0 &&
            (lines != list_length(&p->saved_delta) || (!delta.empty() && delta.back() != '\n')))
            fail(nth, workload, "reload", "delta file with a torn or unreadable line: " + delta);
        uci_free_context(fresh);
        if (std::string left = fx.strays(); !left.empty())
            fail(nth, workload, "final files", "left behind: " + left);
    }
    // The first run also makes the C library's one-time allocations (time
    // zone data, stream buffers); the later ones must give everything back.
    long leaked = alloc_shim_live_blocks() - live_before;
    // The result of the first run is not judged, which is what a null clean stands for here too.
    if (clean && leaked != 0)
        fail(nth, workload, failed_at >= 0 ? w.steps[failed_at].name : "(none)",
             std::to_string(leaked) + " blocks leaked");
    return r.results;
}

// This and run_merge bind a workload to the signature that fail_each calls.
std::vector<int> run_engine(Fixture &fx, long nth, const std::vector<int> *clean) {
    return run_workload(kEngine, fx, nth, clean);
}

std::vector<int> run_merge(Fixture &fx, long nth, const std::vector<int> *clean) {
    return run_workload(kMerge, fx, nth, clean);
}

// ---- librova workload ---------------------------------------------------

struct RovaRun {
    // Opened before the shim is armed and released by uci_cleanup at the end of run_rova.
    uci_context *ctx;
};

// Each step returns a text describing its result; failure results are
// listed with the step (changes and commits may also pass on the engine's
// UCI_ERR_MEM), and a step that failed must give one of them.
struct RovaStepDef {
    const char *name;
    // The entry points return strings, numbers and lists; as text they can all be compared and
    // printed in one way. The functions that build the text pause the shim, so that only librova's
    // work is tested.
    std::string (*run)(RovaRun &);
    // An empty list means that the step has no way to report failure here, so even with an
    // allocation failing it must give the clean result.
    std::vector<std::string> failure_results;
};

// Takes over the string and frees it. The quotes keep a value that reads NULL apart from a null
// pointer: the first gives "NULL" in quotes, the second NULL without.
std::string text_or_null(char *s) {
    AllocShimPaused hold;
    std::string t = s ? std::string("\"") + s + "\"" : "NULL";
    free(s);
    return t;
}

std::string number(long long v) {
    AllocShimPaused hold;
    return std::to_string(v);
}

// The steps share one context and run in order: wan gets its new options before the section is
// deleted, and the last read needs the option x added after the first commit. The default of -7
// for the numeric reads differs from the stored mtu of 1500, so a read that fell back to its
// default can be told from a good one.
const RovaStepDef kRovaSteps[] = {
    {"rova_get_option string",
     [](RovaRun &r) { return text_or_null(rova_get_option(r.ctx, "net", "lan", "proto")); },
     {"NULL"}},
    {"rova_get_option list",
     [](RovaRun &r) { return text_or_null(rova_get_option(r.ctx, "net", "lan", "dns")); },
     {"NULL"}},
    {"rova_get_option_cfg",
     [](RovaRun &r) {
         return text_or_null(rova_get_option_cfg(r.ctx, "net", "@iface[1]", "proto"));
     },
     {"NULL"}},
    {"rova_get_option_long",
     [](RovaRun &r) { return number(rova_get_option_long(r.ctx, "net", "lan", "mtu", -7)); },
     {"-7"}},
    {"rova_get_option_int",
     [](RovaRun &r) { return number(rova_get_option_int(r.ctx, "net", "lan", "mtu", -7)); },
     {"-7"}},
    {"rova_get_list_option",
     [](RovaRun &r) { return text_or_null(rova_get_list_option(r.ctx, "net", "lan", "dns")); },
     {"NULL"}},
    {"rova_get_list",
     [](RovaRun &r) {
         // A starting value the call should overwrite. A failure that left it alone would give
         // "NULL count 99", which is not among the accepted results. On success the three dns
         // items give "a,b,c, count 3".
         int count = 99;
         char **list = rova_get_list(r.ctx, "net", "lan", "dns", &count);
         AllocShimPaused hold;
         std::string t = list ? "" : "NULL";
         for (int i = 0; list && i < count; ++i) {
             t += std::string(list[i]) + ",";
             free(list[i]);
         }
         free(list);
         return t + " count " + std::to_string(count);
     },
     {"NULL count -1", "NULL count 0"}},
    {"rova_count_sections",
     [](RovaRun &r) {
         uci_package *p = find_package(r.ctx, "net");
         // With both rules present the text is 2. The -100 for a package that is not loaded cannot
         // be mistaken for a count.
         return number(p ? rova_count_sections(p, "rule") : -100);
     },
     {}},
    {"rova_add_option",
     [](RovaRun &r) { return number(rova_add_option(r.ctx, "net", "lan", "proto", "dhcp6")); },
     {"1"}},
    {"rova_add_option_int",
     [](RovaRun &r) { return number(rova_add_option_int(r.ctx, "net", "wan", "mtu", 1400)); },
     {"1"}},
    {"rova_add_option_llong",
     [](RovaRun &r) {
         return number(rova_add_option_llong(r.ctx, "net", "wan", "bytes", 1LL << 40));
     },
     {"1"}},
    {"rova_add_list_option",
     [](RovaRun &r) { return number(rova_add_list_option(r.ctx, "net", "lan", "dns", "d")); },
     {"1"}},
    {"rova_del_list_option",
     [](RovaRun &r) { return number(rova_del_list_option(r.ctx, "net", "lan", "dns", "a")); },
     {"1"}},
    {"rova_delete option",
     [](RovaRun &r) { return number(rova_delete(r.ctx, "net", "lan", "ipaddr")); },
     {"1"}},
    {"rova_delete section",
     [](RovaRun &r) { return number(rova_delete(r.ctx, "net", "wan", nullptr)); },
     {"1"}},
    {"rova_commit", [](RovaRun &r) { return number(rova_commit(r.ctx, "net")); }, {"1"}},
    {"rova_add_option after commit",
     [](RovaRun &r) { return number(rova_add_option(r.ctx, "net", "lan", "x", "1")); },
     {"1"}},
    {"rova_logged_commit",
     [](RovaRun &r) { return number(rova_logged_commit(r.ctx, "net")); },
     {"1"}},
    {"rova_get_option after commit",
     [](RovaRun &r) { return text_or_null(rova_get_option(r.ctx, "net", "lan", "x")); },
     {"NULL"}},
    {"cli_perror",
     [](RovaRun &r) {
         // The message goes to descriptor 2, which is pointed at /dev/null for the call and then
         // restored. The flush on either side of the call keeps earlier output on the real stderr
         // and the message away from it. The step always returns the same text, so it tests only
         // for crashes and leaks.
         fflush(stderr);
         int saved = dup(2);
         int null = open("/dev/null", O_WRONLY);
         dup2(null, 2);
         close(null);
         cli_perror(r.ctx, "reliab");
         fflush(stderr);
         dup2(saved, 2);
         close(saved);
         return std::string("done");
     },
     {}},
};

bool is_failure_result(const RovaStepDef &step, const std::string &got) {
    // Which steps may return the engine's code is decided by their names, with rova_del also
    // covering rova_delete. The name of a new step is therefore more than a label.
    if (got == std::to_string(UCI_ERR_MEM))
        return strncmp(step.name, "rova_add", 8) == 0 || strncmp(step.name, "rova_del", 8) == 0 ||
               strstr(step.name, "commit");
    for (const std::string &f : step.failure_results) {
        if (got == f)
            return true;
    }
    return false;
}

// Works like run_workload but compares result texts. A null clean makes it a recording run without
// comparisons of results or the leak check.
std::vector<std::string> run_rova(Fixture &fx, long nth, const std::vector<std::string> *clean) {
    fx.reset(kNetConfig, kNetDelta);
    long live_before = alloc_shim_live_blocks();
    // The context is opened after the block count is taken, so uci_cleanup has to give back all of
    // it, but before arming, so its own allocations are not made to fail.
    RovaRun r{open_context(fx.confdir, fx.savedir)};
    std::vector<std::string> results;
    alloc_shim_arm(nth);
    // Set only when the failure changed a step's result. If a step coped with the failure and
    // still gave the clean result, the later steps must match the clean run as well.
    bool earlier_failure = false;
    for (size_t i = 0; i < sizeof kRovaSteps / sizeof kRovaSteps[0]; ++i) {
        const RovaStepDef &step = kRovaSteps[i];
        bool was_injected = alloc_shim_injected();
        std::string before;
        uci_package *p_before;
        {
            AllocShimPaused hold;
            p_before = find_package(r.ctx, "net");
            before = p_before ? export_package(r.ctx, p_before) : "";
        }
        std::string got = step.run(r);
        AllocShimPaused hold;
        results.push_back(got);
        bool injected_here = !was_injected && alloc_shim_injected();
        if (!clean)
            continue;
        const std::string &want = (*clean)[i];
        if (injected_here && got != want) {
            if (!is_failure_result(step, got))
                fail(nth, "rova", step.name,
                     "got " + got + ", want " + want + " or a failure result");
            earlier_failure = true;
            uci_package *p_after = find_package(r.ctx, "net");
            bool is_write =
                strncmp(step.name, "rova_add", 8) == 0 || strncmp(step.name, "rova_del", 8) == 0;
            // A failed add or delete must leave the same package object with the same exported
            // text. Commits are not compared in this way here.
            if (is_write && p_before &&
                (p_after != p_before || export_package(r.ctx, p_after) != before))
                fail(nth, "rova", step.name, "failed change changed the package");
        } else if (!injected_here && !earlier_failure && got != want) {
            fail(nth, "rova", step.name, "got " + got + " without a failure, want " + want);
        }
    }
    alloc_shim_disarm();
    {
        AllocShimPaused hold;
        if (uci_package *p = find_package(r.ctx, "net")) {
            std::string fault = check_package(r.ctx, p);
            if (!fault.empty())
                fail(nth, "rova", "final package", fault);
        }
        uci_cleanup(r.ctx);
        std::string disk = read_file(fx.confdir + "/net");
        // Only whether the file parses matters here, so no exported text is asked for.
        if (!reparse(disk, "net", nullptr))
            fail(nth, "rova", "final file", "the config file does not parse");
        if (std::string left = fx.strays(); !left.empty())
            fail(nth, "rova", "final files", "left behind: " + left);
    }
    long leaked = alloc_shim_live_blocks() - live_before;
    if (clean && leaked != 0)
        fail(nth, "rova", "cleanup", std::to_string(leaked) + " blocks leaked");
    return results;
}

// uci_init ends the process with status 1 when it cannot allocate a
// context, and prints nothing.
long check_uci_init() {
    // Armed with 0, nothing fails and the shim only counts, which gives the number of allocations
    // to try below. The count is read before the cleanup.
    alloc_shim_arm(0);
    uci_context *ctx = uci_init();
    long points = alloc_shim_seen();
    uci_cleanup(ctx);
    for (long nth = 1; nth <= points; ++nth) {
        int out[2];
        if (pipe(out) != 0)
            abort();
        // Buffered output would be copied into the child by fork and printed a second time when
        // uci_init ends the child through exit.
        fflush(nullptr);
        pid_t pid = fork();
        // Each attempt runs in a child because uci_init may end the process. Its stderr goes into
        // the pipe. If uci_init returns after all, the shim is set back to failing nothing before
        // the cleanup, and _exit leaves without running exit handlers or flushing the streams
        // inherited from the parent.
        if (pid == 0) {
            dup2(out[1], 2);
            close(out[0]);
            alloc_shim_arm(nth);
            uci_context *c = uci_init();
            alloc_shim_arm(0);
            uci_cleanup(c);
            _exit(0);
        }
        // The parent has to close its copy of the write end: otherwise the read below would never
        // see the end of the pipe and would hang when the child prints nothing.
        close(out[1]);
        char buf[256];
        ssize_t printed = read(out[0], buf, sizeof buf);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Status 1 means that uci_init gave up as intended, 0 that it managed without the block. A
        // signal or another status is a failure.
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
            fail(nth, "uci_init", "uci_init", "child ended with status " + std::to_string(status));
        if (printed > 0)
            fail(nth, "uci_init", "uci_init",
                 "printed: " + std::string(buf, static_cast<size_t>(printed)));
    }
    return points;
}

// Result is the type of one step's result and has to be given by the caller; Runner is deduced.
// Returns how many allocation points were made to fail.
template <class Result, class Runner> long fail_each(Fixture &fx, Runner run) {
    std::vector<Result> clean = run(fx, 0, nullptr);
    if (alloc_shim_seen() == 0) {
        // Valgrind replaces malloc in the program unless told
        // --soname-synonyms=somalloc=nouserintercepts (ctest sets it).
        fprintf(stderr, "the allocation shim sees no allocations: malloc is replaced\n");
        exit(1);
    }
    // A second clean run against the first: the workload is repeatable.
    run(fx, 0, &clean);
    long nth = 1;
    // The number of points is not needed beforehand: the loop ends with the first run in which the
    // failure never struck. For a workload of 3 allocations, runs 1 to 3 each fail one, run 4
    // fails none, and the result is 3. This relies on arming to clear the flag of the run before.
    for (;; ++nth) {
        run(fx, nth, &clean);
        if (!alloc_shim_injected())
            break;
    }
    return nth - 1;
}

} // namespace

// Returns 0 if all checks passed, 1 if any failed and 2 for an unknown workload name. Names are
// looked at one by one, so the workloads listed before an unknown one have already run by then.
int main(int argc, char **argv) {
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty())
        which = {"init", "engine", "merge", "rova"};
    Fixture fx;
    for (const std::string &w : which) {
        long points;
        if (w == "engine")
            points = fail_each<int>(fx, run_engine);
        else if (w == "merge")
            points = fail_each<int>(fx, run_merge);
        else if (w == "rova")
            points = fail_each<std::string>(fx, run_rova);
        else if (w == "init")
            points = check_uci_init();
        else {
            fprintf(stderr, "unknown workload %s\n", w.c_str());
            return 2;
        }
        printf("%s workload: %ld allocation points failed\n", w.c_str(), points);
    }
    if (failures)
        printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
