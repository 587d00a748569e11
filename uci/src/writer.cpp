#include "writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "fd_io.h"

namespace engine {

namespace {

// Bytes gathered in a buffer of its own and handed on in large blocks, to
// a stream or to a descriptor: one call per block instead of several per
// option.
struct sink {
    sink(FILE *f, int d) : file(f), fd(d) {}
    FILE *file;
    int fd;
    bool failed = false;
    size_t used = 0;
    char buf[16384];
};

void flush(sink *s) {
    if (s->used && !s->failed)
        s->failed = s->file ? fwrite(s->buf, 1, s->used, s->file) != s->used
                            : !write_fully(s->fd, s->buf, s->used);
    s->used = 0;
}

void put(sink *s, const char *bytes, size_t n) {
    if (s->used + n > sizeof s->buf) {
        flush(s);
        if (n > sizeof s->buf) {
            if (!s->failed)
                s->failed =
                    s->file ? fwrite(bytes, 1, n, s->file) != n : !write_fully(s->fd, bytes, n);
            return;
        }
    }
    memcpy(s->buf + s->used, bytes, n);
    s->used += n;
}

void put_text(sink *s, const char *text) {
    put(s, text, strlen(text));
}

// Every ' becomes '\'' (close, escaped quote, reopen); other bytes are
// written as they are.
void put_escaped(sink *s, const char *text) {
    for (const char *quote; (quote = strchr(text, '\'')); text = quote + 1) {
        put(s, text, (size_t)(quote - text));
        put(s, "'\\''", 4);
    }
    put_text(s, text);
}

void put_quoted(sink *s, const char *text) {
    put(s, "'", 1);
    put_escaped(s, text);
    put(s, "'", 1);
}

// A type that the parser would not read back unquoted is written quoted.
bool type_needs_quotes(const char *type) {
    return strpbrk(type, "'\"\\#;") != nullptr;
}

void put_package(uci_context *ctx, sink *out, uci_package *p, bool header) {
    if (header) {
        put_text(out, "package ");
        put_escaped(out, p->e.name);
        put(out, "\n", 1);
    }
    bool names = ctx->flags & UCI_FLAG_EXPORT_NAME;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        put_text(out, "\nconfig ");
        if (type_needs_quotes(s->type))
            put_quoted(out, s->type);
        else
            put_escaped(out, s->type);
        if (!s->anonymous || names) {
            put(out, " ", 1);
            put_quoted(out, s->e.name);
        }
        put(out, "\n", 1);
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            if (o->type == UCI_TYPE_STRING) {
                put_text(out, "\toption ");
                put_escaped(out, o->e.name);
                put(out, " ", 1);
                put_quoted(out, o->v.string);
                put(out, "\n", 1);
                continue;
            }
            uci_element *item;
            uci_foreach_element(&o->v.list, item) {
                put_text(out, "\tlist ");
                put_escaped(out, o->e.name);
                put(out, " ", 1);
                put_quoted(out, item->name);
                put(out, "\n", 1);
            }
        }
    }
    put(out, "\n", 1);
    flush(out);
}

} // namespace

bool write_package(uci_context *ctx, FILE *f, uci_package *p, bool header) {
    sink out(f, -1);
    put_package(ctx, &out, p, header);
    return !out.failed && !ferror(f);
}

bool write_package_fd(uci_context *ctx, int fd, uci_package *p) {
    sink out(nullptr, fd);
    put_package(ctx, &out, p, false);
    return !out.failed;
}

} // namespace engine
