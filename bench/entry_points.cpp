/*
 * Pairs librova calls with raw counterparts in one table and supplies the environment both sides
 * run in. An environment owns a context with the comparison package loaded from a file that a
 * shared workspace writes once. A caller takes a case from the table, passes the environment and
 * an index to either operation, and uses the index to move through the sections. Commit cases need
 * prepare_commit before the call, and the printing case needs prepare_error first and QuietStderr
 * around it. Deleting cases use up what they delete, so reload must come before a second pass.
 */
#include "entry_points.h"

#include "keep.h"
#include "raw_ops.h"

#include <rova.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

// The context is created in the initialiser list, and the section names are built once so that
// section(i) returns pointers that stay valid as long as the environment. Valid indexes run from 0
// to 999.
ComparisonEnv::ComparisonEnv() : ctx_(workspace().new_context()) {
    for (int i = 0; i < kComparisonSections; ++i)
        sections_.push_back(section_name(i));
    // A failed load ends the process through fail, so a constructed environment has a loaded
    // package.
    if (uci_load(ctx_, kComparisonPackage, &package_) != 0)
        fail("cannot load the comparison package");
}

// Freeing the context also frees the packages loaded in it, so package_ is not unloaded
// separately.
ComparisonEnv::~ComparisonEnv() {
    uci_free_context(ctx_);
}

// Both statics are set up on the first call and shared by all environments. The directory must
// exist before the file is written, hence their order. Later environments load the file as it then
// stands.
const Workspace &ComparisonEnv::workspace() {
    static const Workspace ws;
    static const bool written =
        ws.write_package(kComparisonPackage, comparison_package_text(kComparisonSections)) > 0;
    (void)written;
    return ws;
}

// Drops uncommitted changes held in memory by unloading the package and reading its file again. A
// pointer taken from package() before this call must not be used after it.
void ComparisonEnv::reload() {
    // The package pointer may have been replaced by a commit: look it up.
    if (uci_package *p = uci_lookup_package(ctx_, kComparisonPackage))
        uci_unload(ctx_, p);
    // The old pointer refers to freed memory after the unload, so it is cleared before the load
    // fills it in.
    package_ = nullptr;
    if (uci_load(ctx_, kComparisonPackage, &package_) != 0)
        fail("cannot reload the comparison package");
}

// Even indexes set eth10 and odd ones eth9, so calls with consecutive indexes write a different
// value each time and leave the commit a real change to store.
void prepare_commit(ComparisonEnv &env, int i) {
    raw::set_option(env.ctx(), kComparisonPackage, "s0", "ifname", (i & 1) ? "eth9" : "eth10");
}

// Asks for a package that this workspace does not write, so the lookup fails and its error stays
// in the context. The result is freed because the caller owns it; free accepts null.
void prepare_error(ComparisonEnv &env) {
    free(raw::get_option(env.ctx(), "rovabenchnone", "s0", "ifname"));
}

// Keeps a duplicate of standard error to restore later. A value of -1 means inactive or a failed
// dup, and then both constructor and destructor leave the stream alone.
QuietStderr::QuietStderr(bool active) : saved_(active ? dup(STDERR_FILENO) : -1) {
    if (saved_ < 0)
        return;
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        // Descriptor 2 now holds its own reference to /dev/null, so the extra one can be closed.
        // The redirection affects the whole process, not just this thread.
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

QuietStderr::~QuietStderr() {
    if (saved_ >= 0) {
        // Puts the original stream back before closing the duplicate, which would otherwise leak
        // one descriptor per use.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

namespace {

// Being a namespace constant, this can be used inside the table's lambdas without a capture.
constexpr const char *P = kComparisonPackage;
// Reads look at a section in the middle of the package.
constexpr const char *S = "s500";

// Takes ownership of the text. The value is kept before it is freed so the compiler cannot remove
// the copy being measured; null passes through harmlessly.
void consume(char *text) {
    keep(text);
    free(text);
}

// Takes the getter as a parameter so both sides share the same clean-up. The count starts at 0, so
// the loop is skipped if the getter leaves it untouched. Entries are freed before the array that
// holds their pointers.
template <class GetList> void consume_list(GetList get_list, ComparisonEnv &env) {
    int n = 0;
    char **list = get_list(env.ctx(), P, S, "dns", &n);
    keep(list);
    for (int i = 0; i < n; ++i)
        free(list[i]);
    free(list);
}

// The expressions are pasted into lambdas that capture nothing, which is what lets them convert to
// the CaseOp function pointer. They can use env but not the index, so repeated calls read the same
// data.
#define READ_CASE(NAME, ROVA_EXPR, RAW_EXPR)                                                       \
    EntryCase {                                                                                    \
        NAME, CaseKind::read, [](ComparisonEnv &env, int) { ROVA_EXPR; },                          \
            [](ComparisonEnv &env, int) { RAW_EXPR; }                                              \
    }
// Here the expressions may also use i, and must yield a value for keep. The commit cases ignore i,
// hence the maybe_unused.
#define WRITE_CASE(NAME, KIND, ROVA_EXPR, RAW_EXPR)                                                \
    EntryCase {                                                                                    \
        NAME, KIND, [](ComparisonEnv &env, [[maybe_unused]] int i) { keep(ROVA_EXPR); },           \
            [](ComparisonEnv &env, [[maybe_unused]] int i) { keep(RAW_EXPR); }                     \
    }

} // namespace

// The table is built on the first call and lives until exit, so callers may hold references to its
// entries, as the benchmark registration does.
const std::vector<EntryCase> &entry_cases() {
    // Reads use s500, and @interface[250] reaches the same section: even-numbered sections are
    // interfaces, so number 250 counted from 0 is s500. The integer writes store 1400 + i, up to
    // 2399 for i = 999, while the long long case starts at 2 to the 40th to exceed 32 bits.
    static const std::vector<EntryCase> cases = {
        READ_CASE("get_option:string", consume(rova_get_option(env.ctx(), P, S, "ifname")),
                  consume(raw::get_option(env.ctx(), P, S, "ifname"))),
        READ_CASE("get_option:list", consume(rova_get_option(env.ctx(), P, S, "dns")),
                  consume(raw::get_option(env.ctx(), P, S, "dns"))),
        READ_CASE("get_option:section_type", consume(rova_get_option(env.ctx(), P, S, nullptr)),
                  consume(raw::get_option(env.ctx(), P, S, nullptr))),
        READ_CASE("get_option:missing", consume(rova_get_option(env.ctx(), P, S, "nosuch")),
                  consume(raw::get_option(env.ctx(), P, S, "nosuch"))),
        READ_CASE("get_option_cfg:names", consume(rova_get_option_cfg(env.ctx(), P, S, "ifname")),
                  consume(raw::get_option_cfg(env.ctx(), P, S, "ifname"))),
        READ_CASE("get_option_cfg:extended",
                  consume(rova_get_option_cfg(env.ctx(), P, "@interface[250]", "ifname")),
                  consume(raw::get_option_cfg(env.ctx(), P, "@interface[250]", "ifname"))),
        READ_CASE("get_option_long", keep(rova_get_option_long(env.ctx(), P, S, "mtu", 0)),
                  keep(raw::get_option_long(env.ctx(), P, S, "mtu", 0))),
        READ_CASE("get_option_long:in_place", keep(rova_get_option_long(env.ctx(), P, S, "mtu", 0)),
                  keep(raw::get_option_long_in_place(env.ctx(), P, S, "mtu", 0))),
        READ_CASE("get_option_int", keep(rova_get_option_int(env.ctx(), P, S, "mtu", 0)),
                  keep(raw::get_option_int(env.ctx(), P, S, "mtu", 0))),
        READ_CASE("get_option_int:in_place", keep(rova_get_option_int(env.ctx(), P, S, "mtu", 0)),
                  keep(raw::get_option_int_in_place(env.ctx(), P, S, "mtu", 0))),
        READ_CASE("get_list_option", consume(rova_get_list_option(env.ctx(), P, S, "dns")),
                  consume(raw::get_list_option(env.ctx(), P, S, "dns"))),
        READ_CASE("get_list", consume_list(rova_get_list, env), consume_list(raw::get_list, env)),
        READ_CASE("count_sections", keep(rova_count_sections(env.package(), "interface")),
                  keep(raw::count_sections(env.package(), "interface"))),
        WRITE_CASE("add_option", CaseKind::write,
                   rova_add_option(env.ctx(), P, env.section(i), "ifname", "changed"),
                   raw::set_option(env.ctx(), P, env.section(i), "ifname", "changed")),
        WRITE_CASE("add_option:new", CaseKind::write,
                   rova_add_option(env.ctx(), P, env.section(i), "extra", "created"),
                   raw::set_option(env.ctx(), P, env.section(i), "extra", "created")),
        WRITE_CASE("add_option_int", CaseKind::write,
                   rova_add_option_int(env.ctx(), P, env.section(i), "mtu", 1400 + i),
                   raw::set_option_int(env.ctx(), P, env.section(i), "mtu", 1400 + i)),
        WRITE_CASE("add_option_llong", CaseKind::write,
                   rova_add_option_llong(env.ctx(), P, env.section(i), "mtu", (1LL << 40) + i),
                   raw::set_option_llong(env.ctx(), P, env.section(i), "mtu", (1LL << 40) + i)),
        WRITE_CASE("add_list_option", CaseKind::write,
                   rova_add_list_option(env.ctx(), P, env.section(i), "dns", "10.9.9.9"),
                   raw::add_list(env.ctx(), P, env.section(i), "dns", "10.9.9.9")),
        WRITE_CASE("del_list_option", CaseKind::write,
                   rova_del_list_option(env.ctx(), P, env.section(i), "dns", "10.0.0.2"),
                   raw::del_list(env.ctx(), P, env.section(i), "dns", "10.0.0.2")),
        WRITE_CASE("delete:option", CaseKind::write,
                   rova_delete(env.ctx(), P, env.section(i), "descr"),
                   raw::remove(env.ctx(), P, env.section(i), "descr")),
        WRITE_CASE("delete:section", CaseKind::write,
                   rova_delete(env.ctx(), P, env.section(i), nullptr),
                   raw::remove(env.ctx(), P, env.section(i), nullptr)),
        WRITE_CASE("commit", CaseKind::commit, rova_commit(env.ctx(), P),
                   raw::commit(env.ctx(), P)),
        WRITE_CASE("logged_commit", CaseKind::commit, rova_logged_commit(env.ctx(), P),
                   raw::logged_commit(env.ctx(), P)),
        EntryCase{"cli_perror", CaseKind::prints,
                  [](ComparisonEnv &env, int) { cli_perror(env.ctx(), "bench"); },
                  [](ComparisonEnv &env, int) { uci_perror(env.ctx(), "bench"); }},
        EntryCase{"init_cleanup", CaseKind::context,
                  [](ComparisonEnv &, int) { uci_cleanup(uci_init()); },
                  [](ComparisonEnv &, int) { raw::cleanup(raw::init()); }},
    };
    return cases;
}

} // namespace bench
