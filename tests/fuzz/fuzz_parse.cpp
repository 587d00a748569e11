/*
 * Config text through uci_import: as one named package (as a load reads a
 * file), as a stream of "package" statements, in strict and in lenient
 * mode, and merged into a package already imported.  Whatever parses must be whole and export to
 * text that parses back to the same thing; whatever fails must leave an error that can be told.
 */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support.h"

namespace {

const char kBase[] = "config t 'a'\n\toption o 'v'\n\tlist l 'x'\n";

int import_text(uci_context *ctx, const void *data, size_t size, const char *name, uci_package **p,
                bool single) {
    // A private copy, so that a read past the end is caught.
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data, size);
    FILE *f = fmemopen(copy, size, "r");
    if (!f)
        abort();
    int rc = uci_import(ctx, f, name, p, single);
    fclose(f);
    free(copy);
    return rc;
}

enum class Mode { single, stream, lenient, merge };

void import_once(const uint8_t *data, size_t size, Mode mode) {
    uci_context *ctx = uci_alloc_context();
    if (!ctx)
        abort();
    if (mode == Mode::lenient)
        ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
    uci_package *p = nullptr;
    if (mode == Mode::merge && import_text(ctx, kBase, strlen(kBase), "fz", &p, true) != UCI_OK)
        abort();
    bool single = mode != Mode::stream;
    int rc = import_text(ctx, data, size, single ? "fz" : nullptr, &p, single);
    if (rc == UCI_OK) {
        fuzz::check_loaded(ctx);
    } else {
        if (ctx->err != rc)
            fuzz::fault("result and ctx->err differ", std::to_string(rc));
        char *msg = nullptr;
        uci_get_errorstr(ctx, &msg, "fz");
        if (!msg || !*msg)
            fuzz::fault("failed import without an error text", std::to_string(rc));
        free(msg);
    }
    uci_free_context(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0; // fmemopen wants a buffer
    for (Mode mode : {Mode::single, Mode::stream, Mode::lenient, Mode::merge})
        import_once(data, size, mode);
    return 0;
}
