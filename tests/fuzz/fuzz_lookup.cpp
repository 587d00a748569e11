/*
 * Lookup strings, extended syntax included, against a small package
 * loaded from the scratch directory.  Each record is one operation: a
 * letter, then the text handed to uci_lookup_ptr (and, for changes, to the
 * change call, as a command-line tool would).
 *
 *   l  lookup, extended       L  lookup, names only     p  uci_parse_ptr
 *   s  set    a  add_list     d  del_list    x  delete   r  rename
 *   o  reorder (value = position)   w  save   v  revert
 *
 * After a successful lookup the records it resolved are read through.  In
 * the end every package must be whole and export to text that parses
 * back; nothing is committed.
 */
#include "harness.h"

#include <stdlib.h>
#include <string.h>

#include "support.h"

namespace {

const char kNet[] = "config iface 'lan'\n"
                    "\toption proto 'static'\n"
                    "\tlist dns 'a'\n"
                    "\tlist dns 'b'\n"
                    "\n"
                    "config iface\n"
                    "\toption proto 'dhcp'\n"
                    "\n"
                    "config rule 'r0'\n"
                    "\toption name 'x'\n";

// Lookup strings whose package part is a path would read the host's files.
bool names_a_path(const std::string &text) {
    size_t end = text.find_first_of(".=");
    return text.substr(0, end).find('/') != std::string::npos;
}

// Reads every byte the lookup points at, so that a dangling or unended
// text is caught by the sanitizers.
size_t touch(const uci_ptr &ptr) {
    size_t n = 0;
    if (ptr.p)
        n += strlen(ptr.p->e.name);
    if (ptr.s)
        n += strlen(ptr.s->e.name) + strlen(ptr.s->type);
    if (ptr.o) {
        n += strlen(ptr.o->e.name);
        if (ptr.o->type == UCI_TYPE_STRING) {
            n += strlen(ptr.o->v.string);
        } else {
            struct uci_element *e;
            uci_foreach_element(&ptr.o->v.list, e) n += strlen(e->name);
        }
    }
    if (ptr.last)
        n += ptr.last->name ? strlen(ptr.last->name) : 0;
    for (const char *t : {ptr.package, ptr.section, ptr.option, ptr.value})
        n += t ? strlen(t) : 0;
    return n;
}

void run_record(uci_context *ctx, const std::string &record) {
    if (record.empty() || names_a_path(record.substr(1)))
        return;
    char op = record[0];
    // An exact-size copy: uci_lookup_ptr splits it in place.
    std::string text = record.substr(1);
    char *str = static_cast<char *>(malloc(text.size() + 1));
    memcpy(str, text.c_str(), text.size() + 1);
    uci_ptr ptr{};
    int rc;
    if (op == 'p')
        rc = uci_parse_ptr(ctx, &ptr, str);
    else
        rc = uci_lookup_ptr(ctx, &ptr, str, op != 'L');
    if (rc == UCI_OK) {
        volatile size_t sink = touch(ptr);
        (void)sink;
        fuzz::run_change(ctx, op, ptr);
    } else if (ctx->err != rc) {
        fuzz::fault("result and ctx->err differ", record);
    }
    free(str);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::reset_files({{"net", kNet}});
    uci_context *ctx = fuzz::open_context();
    std::string input(reinterpret_cast<const char *>(data), size);
    for (const std::string &record : fuzz::split(input, fuzz::kRecordSeparator))
        run_record(ctx, record);
    fuzz::check_loaded(ctx);
    uci_free_context(ctx);
    return 0;
}
