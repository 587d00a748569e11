#include "writer.h"

#include <string.h>

namespace engine {

namespace {

// Every ' becomes '\'' (close, escaped quote, reopen); other bytes are
// written as they are.
void put_escaped(FILE *f, const char *text) {
    for (const char *c = text; *c; c++) {
        if (*c == '\'')
            fputs("'\\''", f);
        else
            putc_unlocked(*c, f);
    }
}

void put_quoted(FILE *f, const char *text) {
    putc_unlocked('\'', f);
    put_escaped(f, text);
    putc_unlocked('\'', f);
}

// A type that the parser would not read back unquoted is written quoted.
bool type_needs_quotes(const char *type) {
    return strpbrk(type, "'\"\\#;") != nullptr;
}

} // namespace

bool write_package(uci_context *ctx, FILE *f, uci_package *p, bool header) {
    if (header) {
        fputs("package ", f);
        put_escaped(f, p->e.name);
        putc_unlocked('\n', f);
    }
    bool names = ctx->flags & UCI_FLAG_EXPORT_NAME;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        uci_section *s = uci_to_section(se);
        fputs("\nconfig ", f);
        if (type_needs_quotes(s->type))
            put_quoted(f, s->type);
        else
            put_escaped(f, s->type);
        if (!s->anonymous || names) {
            putc_unlocked(' ', f);
            put_quoted(f, s->e.name);
        }
        putc_unlocked('\n', f);
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            if (o->type == UCI_TYPE_STRING) {
                fputs("\toption ", f);
                put_escaped(f, o->e.name);
                putc_unlocked(' ', f);
                put_quoted(f, o->v.string);
                putc_unlocked('\n', f);
                continue;
            }
            uci_element *item;
            uci_foreach_element(&o->v.list, item) {
                fputs("\tlist ", f);
                put_escaped(f, o->e.name);
                putc_unlocked(' ', f);
                put_quoted(f, item->name);
                putc_unlocked('\n', f);
            }
        }
    }
    putc_unlocked('\n', f);
    return !ferror(f);
}

} // namespace engine
