#include "writer.h"

#include <string.h>

#include "util/fd_io.h"

namespace engine {

namespace {

// Text gathered in a block of its own and handed to the stream (or the
// descriptor) in large pieces: a call per piece costs more than the copy.
struct out_buffer {
    FILE *f;
    int fd = -1; // used when f is NULL
    size_t used = 0;
    bool failed = false;
    char data[4096];

    explicit out_buffer(FILE *file) : f(file) {}

    bool hand_on(const char *text, size_t len) {
        return f ? fwrite(text, 1, len, f) == len : write_fully(fd, text, len);
    }
    void flush() {
        if (used && !hand_on(data, used))
            failed = true;
        used = 0;
    }
    void put(const char *text, size_t len) {
        if (used + len > sizeof data) {
            flush();
            if (len > sizeof data) {
                failed |= !hand_on(text, len);
                return;
            }
        }
        memcpy(data + used, text, len);
        used += len;
    }
    void put(const char *text) { put(text, strlen(text)); }
    void put(char c) { put(&c, 1); }
};

// Every ' becomes '\'' (close, escaped quote, reopen); the runs of other
// bytes between them are copied whole.
void put_escaped(out_buffer &out, const char *text) {
    for (;;) {
        const char *quote = strchrnul(text, '\'');
        size_t run = (size_t)(quote - text);
        if (out.used + run + 4 <= sizeof out.data) {
            memcpy(out.data + out.used, text, run);
            out.used += run;
        } else {
            out.put(text, run);
        }
        if (!*quote)
            return;
        out.put("'\\''", 4);
        text = quote + 1;
    }
}

void put_quoted(out_buffer &out, const char *text) {
    out.put('\'');
    put_escaped(out, text);
    out.put('\'');
}

// A type that the parser would not read back unquoted is written quoted.
bool type_needs_quotes(const char *type) {
    return strpbrk(type, "'\"\\#;") != nullptr;
}

// "\tKEYWORD NAME 'VALUE'\n"
void put_option_line(out_buffer &out, const char *keyword, size_t keyword_len, const char *name,
                     const char *value) {
    out.put(keyword, keyword_len);
    put_escaped(out, name);
    out.put(" '", 2);
    put_escaped(out, value);
    out.put("'\n", 2);
}

} // namespace

namespace {

void put_package(uci_context *ctx, out_buffer &out, uci_package *p, bool header) {
    if (header) {
        out.put("package ", 8);
        put_escaped(out, p->e.name);
        out.put('\n');
    }
    bool names = ctx->flags & UCI_FLAG_EXPORT_NAME;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        out.put("\nconfig ", 8);
        if (type_needs_quotes(s->type))
            put_quoted(out, s->type);
        else
            put_escaped(out, s->type);
        if (!s->anonymous || names) {
            out.put(' ');
            put_quoted(out, s->e.name);
        }
        out.put('\n');
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            if (o->type == UCI_TYPE_STRING) {
                put_option_line(out, "\toption ", 8, o->e.name, o->v.string);
                continue;
            }
            uci_element *item;
            uci_foreach_element(&o->v.list, item)
                put_option_line(out, "\tlist ", 6, o->e.name, item->name);
        }
    }
    out.put('\n');
    out.flush();
}

} // namespace

bool write_package(uci_context *ctx, FILE *f, uci_package *p, bool header) {
    out_buffer out(f);
    put_package(ctx, out, p, header);
    return !out.failed && !ferror(f);
}

bool write_package_fd(uci_context *ctx, int fd, uci_package *p) {
    out_buffer out(nullptr);
    out.fd = fd;
    put_package(ctx, out, p, false);
    return !out.failed;
}

} // namespace engine
