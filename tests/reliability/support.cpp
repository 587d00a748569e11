/*
 * Lets tests compare state before and after an operation, on disk and in memory. A directory tree
 * becomes a sorted map of strings, so two snapshots can be compared entry by entry. A package is
 * judged by walking its records, then by exporting it, parsing the text in a separate context and
 * comparing the second export with the first. An export that fails is passed on as the text
 * "<export failed>", which callers have to tell from real output.
 */
#include "support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace reliab {

void write_file_or_abort(const std::string &path, const std::string &content) {
    if (!test_support::write_file(path, content)) {
        perror(path.c_str());
        abort();
    }
}

// Handles one path and calls itself for each directory entry; an empty rel means the top
// directory, stored as ".".
static void snapshot_into(const std::string &root, const std::string &rel, TreeSnapshot *out) {
    std::string full = rel.empty() ? root : root + "/" + rel;
    struct stat st;
    // lstat describes a link itself, so links are recorded and not followed, and a link to a
    // parent directory cannot cause endless recursion. A path that has vanished gets no entry.
    if (lstat(full.c_str(), &st) != 0)
        return;
    std::string key = rel.empty() ? "." : rel;
    // Modes appear in decimal: a directory with mode 0755 is stored as "d493".
    if (S_ISDIR(st.st_mode)) {
        (*out)[key] = "d" + std::to_string(st.st_mode & 07777);
        if (DIR *d = opendir(full.c_str())) {
            while (struct dirent *e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    snapshot_into(root, rel.empty() ? e->d_name : rel + "/" + e->d_name, out);
            }
            closedir(d);
        }
    } else if (S_ISREG(st.st_mode)) {
        (*out)[key] =
            "f" + std::to_string(st.st_mode & 07777) + ":" + test_support::read_file(full);
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no terminator, so the length comes from n; a failure yields an empty
        // target.
        ssize_t n = readlink(full.c_str(), target, sizeof target);
        (*out)[key] = "l:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
        (*out)[key] = "p";
    }
}

TreeSnapshot snapshot_tree(const std::string &dir) {
    TreeSnapshot s;
    snapshot_into(dir, "", &s);
    return s;
}

static std::string shorten(const std::string &s) {
    return s.size() > 80 ? s.substr(0, 80) + "...(" + std::to_string(s.size()) + " bytes)" : s;
}

std::string describe_difference(const TreeSnapshot &before, const TreeSnapshot &after) {
    std::string d;
    for (const auto &[k, v] : before) {
        auto it = after.find(k);
        if (it == after.end())
            d += "removed " + k + "; ";
        else if (it->second != v)
            d += "changed " + k + ": [" + shorten(v) + "] -> [" + shorten(it->second) + "]; ";
    }
    for (const auto &[k, v] : after) {
        if (!before.count(k))
            d += "added " + k + ": [" + shorten(v) + "]; ";
    }
    return d;
}

std::string export_package(uci_context *ctx, uci_package *p) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f)
        return "<export failed>";
    int rc = uci_export(ctx, f, p, false);
    // buf and len are only dependable once the stream is flushed or closed, so closing comes
    // before the copy.
    fclose(f);
    std::string s = rc == 0 && buf ? std::string(buf, len) : std::string("<export failed>");
    free(buf);
    return s;
}

bool reparse(const std::string &text, const char *name, std::string *exported) {
    uci_context *ctx = uci_alloc_context();
    if (!ctx)
        return false;
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (text.empty())
        f = fopen("/dev/null", "r");
    uci_package *p = nullptr;
    bool ok = f && uci_import(ctx, f, name, &p, true) == 0 && p;
    if (f)
        fclose(f);
    // The package lives in ctx, so it is exported before the context is freed. A failed export
    // leaves the result true and puts the failure text in *exported.
    if (ok && exported)
        *exported = export_package(ctx, p);
    uci_free_context(ctx);
    return ok;
}

const char *check_tree(uci_package *p) {
    if (!p->e.name)
        return "package without a name";
    struct uci_element *se, *oe, *ie;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        // uci_to_section only computes an address, so the type is checked before any section field
        // is read.
        if (se->type != UCI_TYPE_SECTION)
            return "section element of another type";
        if (!se->name)
            return "section without a name";
        if (!s->type)
            return "section without a type";
        if (s->package != p)
            return "section not pointing at its package";
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            if (oe->type != UCI_TYPE_OPTION)
                return "option element of another type";
            if (!oe->name)
                return "option without a name";
            if (o->section != s)
                return "option not pointing at its section";
            if (o->type == UCI_TYPE_STRING) {
                if (!o->v.string)
                    return "string option without a value";
            } else if (o->type == UCI_TYPE_LIST) {
                uci_foreach_element(&o->v.list, ie) {
                    if (!ie->name)
                        return "list entry without text";
                }
            } else {
                return "option of an unknown kind";
            }
        }
    }
    return nullptr;
}

std::string check_package(uci_context *ctx, uci_package *p) {
    // Runs first because the later steps rely on what it establishes, such as a package name to
    // hand to reparse.
    if (const char *fault = check_tree(p))
        return fault;
    std::string first = export_package(ctx, p);
    if (first == "<export failed>")
        return "export failed";
    std::string second;
    if (!reparse(first, p->e.name, &second))
        return "export does not parse: " + shorten(first);
    if (second != first)
        return "export changes on reparse: [" + shorten(first) + "] -> [" + shorten(second) + "]";
    return "";
}

// Looks only among packages already in the context; it loads nothing, and the result belongs to
// ctx.
uci_package *find_package(uci_context *ctx, const char *name) {
    struct uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        if (e->name && strcmp(e->name, name) == 0)
            return uci_to_package(e);
    }
    return nullptr;
}

} // namespace reliab
