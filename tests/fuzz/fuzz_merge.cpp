/*
 * A commit that merges: the input's records are the file as loaded, the
 * caller's changes (fields: a change letter of fuzz::run_change, then an
 * extended lookup text), the file as another writer rewrites it after the
 * load, and delta lines another context saved meanwhile.  The commit must
 * either succeed, leaving in memory what a fresh load of the new file
 * gives, or fail and leave the caller's package exactly as it was, every
 * section unchanged, under its own name.  (fuzz_writers checks where the
 * changes land.)
 */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "files.h"
#include "support.h"

namespace {

// Lookup texts whose package part is a path would read the host's files;
// only the package under test is changed.
bool names_net(const std::string &text) {
    return text.compare(0, 4, "net.") == 0 || text == "net";
}

void apply_change(uci_context *ctx, const std::string &field) {
    if (field.size() < 2 || !names_net(field.substr(1)))
        return;
    std::string text = field.substr(1);
    char *str = static_cast<char *>(malloc(text.size() + 1));
    memcpy(str, text.c_str(), text.size() + 1);
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx, &ptr, str, true) == UCI_OK)
        fuzz::run_change(ctx, field[0], ptr);
    free(str);
}

// The caller's package as its records are: order, names, types, values.
std::string records_of(uci_package *p) {
    std::string out;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        out += "S " + std::string(e->name) + " " + s->type + (s->anonymous ? " anon\n" : "\n");
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            if (o->section != s)
                fuzz::fault("option not linked back to its section", oe->name);
            out += "  O " + std::string(oe->name);
            if (o->type == UCI_TYPE_STRING) {
                out += "=" + std::string(o->v.string);
            } else {
                uci_element *item;
                uci_foreach_element(&o->v.list, item) out += " [" + std::string(item->name) + "]";
            }
            out += "\n";
        }
    }
    return out;
}

// Every section is found by its name as the first of that name: a merge
// renames sections and must leave the name index true.
void check_lookups(uci_context *ctx, uci_package *p) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_element *first;
        uci_foreach_element(&p->sections, first) if (strcmp(first->name, e->name) == 0) break;
        uci_section *found = uci_lookup_section(ctx, p, e->name);
        if (!found || &found->e != first)
            fuzz::fault("a section is not found by its name", e->name);
    }
}

// Replaces conf/net by a new file, as a writer that renames does.
void rewrite(const std::string &text) {
    std::string path = fuzz::confdir() + "/net";
    reliab::write_file_or_abort(path + ".other", text);
    if (rename((path + ".other").c_str(), path.c_str()) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz::split(
        std::string(reinterpret_cast<const char *>(data), size), fuzz::kRecordSeparator);
    while (parts.size() < 4)
        parts.emplace_back();
    fuzz::reset_files({{"net", parts[0]}});
    uci_context *ctx = fuzz::open_context();
    uci_package *p = nullptr;
    if (uci_load(ctx, "net", &p) != UCI_OK) {
        uci_free_context(ctx);
        return 0;
    }
    for (const std::string &field : fuzz::split(parts[1], fuzz::kFieldSeparator))
        apply_change(ctx, field);
    p = uci_lookup_package(ctx, "net");
    if (!p) {
        uci_free_context(ctx);
        return 0;
    }
    std::string before = records_of(p);
    rewrite(parts[2]);
    if (!parts[3].empty()) {
        FILE *f = fopen((fuzz::savedir() + "/net").c_str(), "a");
        if (!f || fwrite(parts[3].data(), 1, parts[3].size(), f) != parts[3].size() || fclose(f))
            abort();
    }
    uci_package *handle = p;
    int rc = uci_commit(ctx, &p, false);
    check_lookups(ctx, p);
    if (rc == UCI_OK) {
        fuzz::check_loaded(ctx);
        fuzz::check_files("net");
        fuzz::check_same_as_disk(ctx, p);
    } else {
        if (p != handle)
            fuzz::fault("a failed commit replaced the package", std::to_string(rc));
        std::string after = records_of(p);
        if (after != before)
            fuzz::fault("a failed commit changed the caller's package", before + "--\n" + after);
        fuzz::check_loaded(ctx);
    }
    uci_free_context(ctx);
    return 0;
}
