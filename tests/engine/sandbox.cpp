/*
 * Carries text into and out of the engine through temporary stdio streams, so tests can work with
 * plain strings, and makes one fixed change to a loaded package.
 */
#include "sandbox.h"

#include <stdio.h>
#include <stdlib.h>

std::string error_string(uci_context *ctx, const char *prefix) {
    char *text = nullptr;
    uci_get_errorstr(ctx, &text, prefix);
    std::string out = text ? text : "(null)";
    free(text);
    return out;
}

int import_text(uci_context *ctx, const char *name, const std::string &text, uci_package **out,
                bool single) {
    FILE *f = tmpfile();
    if (!f)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    // The write left the position at the end; the import must read from the start.
    rewind(f);
    uci_package *p = out ? *out : nullptr;
    int rc = uci_import(ctx, f, name, &p, single);
    fclose(f);
    if (out)
        *out = p;
    return rc;
}

std::string export_text(uci_context *ctx, uci_package *p, bool header) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    if (!f)
        abort();
    uci_export(ctx, f, p, header);
    // Closing flushes the stream and settles buf and size, so both are read only afterwards.
    fclose(f);
    std::string out(buf, size);
    free(buf);
    return out;
}

int load_and_set_lan_proto(uci_context *ctx, uci_package **p) {
    int rc = uci_load(ctx, "net", p);
    uci_ptr ptr{};
    // A writable array, because the lookup splits it in place; ptr then points into it, so it must
    // live until uci_set returns.
    char text[] = "net.lan.proto=dhcp";
    if (rc == UCI_OK)
        rc = uci_lookup_ptr(ctx, &ptr, text, false);
    return rc == UCI_OK ? uci_set(ctx, &ptr) : rc;
}
