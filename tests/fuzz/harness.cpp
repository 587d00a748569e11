/*
 * Gives the fuzz harnesses a common ground to run on and a set of checks that turn a broken state
 * into a crash. A run starts from reset_files(), opens a context on the two directories it made,
 * applies changes through run_change(), then calls the checks. The directories are shared by the
 * whole process, so what one input leaves there stays until the next reset. Failed checks end in
 * fault(), which aborts and so never returns to the harness.
 */
#include "harness.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "open_context.h"
#include "scratch_dir.h"
#include "support.h"

namespace fuzz {

// Keeps empty parts: n separators give n + 1 parts, so "a,,b" split at ',' gives "a", "" and "b",
// and an empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

namespace {

// Built on the first call, so the directory lasts across inputs. Its destructor runs at a normal
// exit but not after abort().
const test_support::ScratchDir &scratch_dir() {
    static test_support::ScratchDir dir("reliab-fuzz");
    return dir;
}

} // namespace

const std::string &scratch() {
    return scratch_dir().root();
}
std::string confdir() {
    return scratch_dir().confdir();
}
std::string savedir() {
    return scratch_dir().savedir();
}

// Removing the save directory too keeps pending changes of an earlier input from reaching this
// one.
void reset_files(const std::vector<std::pair<std::string, std::string>> &configs) {
    test_support::remove_tree(confdir());
    test_support::remove_tree(savedir());
    // mkdir() also fails when the directory still exists, so an incomplete removal stops the run
    // here.
    if (mkdir(confdir().c_str(), 0755) != 0 || mkdir(savedir().c_str(), 0700) != 0) {
        perror("mkdir");
        abort();
    }
    for (const auto &[name, text] : configs)
        reliab::write_file_or_abort(confdir() + "/" + name, text);
}

uci_context *open_context() {
    return test_support::open_context(confdir(), savedir());
}

// Results are dropped on purpose: an input may ask for a change that is refused, and only the
// state left behind is judged, by the checks.
void run_change(uci_context *ctx, char op, uci_ptr &ptr) {
    switch (op) {
    case 's':
        uci_set(ctx, &ptr);
        break;
    case 'a':
        uci_add_list(ctx, &ptr);
        break;
    case 'd':
        uci_del_list(ctx, &ptr);
        break;
    case 'x':
        uci_delete(ctx, &ptr);
        break;
    case 'r':
        uci_rename(ctx, &ptr);
        break;
    case 'o':
        // Both may be null, and atoi() needs a string; text without a leading number gives
        // position 0.
        if (ptr.s && ptr.value)
            uci_reorder_section(ctx, ptr.s, atoi(ptr.value));
        break;
    case 'w':
        if (ptr.p)
            uci_save(ctx, ptr.p);
        break;
    case 'v':
        uci_revert(ctx, &ptr);
        break;
    default:
        break;
    }
}

void fault(const char *what, const std::string &detail) {
    fprintf(stderr, "fuzz finding: %s\n%s\n", what, detail.c_str());
    abort();
}

namespace {

// Generated names ("cfg" and six hex digits) are not checked against the
// names in use, as in the established format: a section named like one,
// or two sections of one name, cannot come back from an export as they
// were.  A commit refuses to write such a package (UCI_ERR_DUPLICATE).
bool looks_generated(const char *name) {
    // The length test fixes the digits at six: "cfg01ab2f" passes, "cfg12" does not.
    if (strncmp(name, "cfg", 3) != 0 || strlen(name) != 9)
        return false;
    for (const char *c = name + 3; *c; ++c) {
        if (!isxdigit(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// Anonymous sections are exempt from the generated-name test, but not from the comparison for
// equal names.
bool may_meet_generated_name(uci_package *p) {
    struct uci_element *a, *b;
    uci_foreach_element(&p->sections, a) {
        if (!uci_to_section(a)->anonymous && looks_generated(a->name))
            return true;
        // Starts after a, so each pair is compared once, and stops at the list head, which is no
        // section.
        for (b = list_to_element(a->list.next); &b->list != &p->sections;
             b = list_to_element(b->list.next)) {
            if (strcmp(a->name, b->name) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// The structure is checked first because the later steps walk the same lists and names.
void check_loaded(uci_context *ctx) {
    struct uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        uci_package *p = uci_to_package(e);
        if (const char *problem = reliab::check_tree(p))
            fault("package not whole", std::string(p->e.name) + ": " + problem);
        if (may_meet_generated_name(p)) {
            // Such a package cannot come back as it is (a generated name
            // may even meet a section of another type, which does not
            // parse); it must still export.
            if (reliab::export_package(ctx, p) == "<export failed>")
                fault("export failed", p->e.name);
            continue;
        }
        std::string problem = reliab::check_package(ctx, p);
        if (!problem.empty())
            fault("export does not come back", std::string(p->e.name) + ": " + problem);
    }
}

// A file that cannot be read skips the parse check; the search for leftovers still runs.
void check_files(const char *name) {
    std::string text;
    if (test_support::read_file(confdir() + "/" + name, &text) &&
        !reliab::reparse(text, name, nullptr))
        fault("config file does not parse", text);
    for (const auto &entry : reliab::snapshot_tree(confdir())) {
        if (entry.first.find(".uci-") != std::string::npos)
            fault("temporary file left behind", entry.first);
    }
}

// Compares exports, not file bytes, so layout differences in the file do not count.
void check_same_as_disk(uci_context *ctx, uci_package *p, uci_context *(*make_context)()) {
    uci_context *fresh = make_context();
    uci_package *loaded = nullptr;
    if (uci_load(fresh, p->e.name, &loaded) != UCI_OK)
        fault("committed package does not load", p->e.name);
    std::string want = reliab::export_package(ctx, p);
    std::string got = reliab::export_package(fresh, loaded);
    // Frees loaded as well; both exports are already held as strings.
    uci_free_context(fresh);
    if (got != want)
        fault("package in memory differs from the committed file",
              "memory:\n" + want + "\nfile:\n" + got);
}

} // namespace fuzz
