// Config statements: package, config, option, list.
#include "import.h"

#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include "error.h"
#include "names.h"
#include "origin.h"
#include "parser.h"
#include "tree.h"

namespace engine {

namespace {

struct import_state {
    uci_context *ctx;
    uci_parse_context *pc;
    const char *default_name; // the import's name, may be NULL
    bool single;
    bool merge;
    bool link;            // add finished packages to ctx->root
    uci_package *package; // the open package
    uci_section *section; // the open section
    uci_package *last;    // the last package finished
    size_t text_size;     // the stream's bytes left for the first package, else 0
};

const char *const no_section = "option/list command found before the first section";

bool strict(const import_state &st) {
    return st.ctx->flags & UCI_FLAG_STRICT;
}

// The statements return UCI_OK, UCI_ERR_PARSE for a parse error (its
// reason and position in the parse context), which skips the statement
// unless strict, or another error code, which ends the import.

// A parse error at byte BYTE of the current logical line.
int fail_at(import_state &st, const char *reason, size_t byte) {
    st.pc->reason = reason;
    st.pc->pos = byte;
    return UCI_ERR_PARSE;
}

int fail_here(import_state &st, const char *reason) {
    return fail_at(st, reason, st.pc->pos);
}

// A tokenizer failure: out of memory, or an unterminated quote.
int fail_token(import_state &st) {
    return st.pc->out_of_memory ? UCI_ERR_MEM : UCI_ERR_PARSE;
}

// Reads an optional argument; *text is NULL when the statement has none.
int read_arg(import_state &st, char **text, size_t *offset) {
    switch (parser_next_arg(st.pc, offset)) {
    case ARG_FOUND:
        *text = arg_text(st.pc, *offset);
        return UCI_OK;
    case ARG_NONE:
        *text = nullptr;
        return UCI_OK;
    default:
        return fail_token(st);
    }
}

// After the expected arguments: an empty first extra argument (such as
// '') ends the statement, and the rest of the line holds further
// statements.  A non-empty one is too many in strict mode; otherwise it and
// every argument after it are skipped up to the end of the statement.
int finish_statement(import_state &st) {
    size_t offset;
    bool first = true;
    for (;;) {
        switch (parser_next_arg(st.pc, &offset)) {
        case ARG_NONE:
            return UCI_OK;
        case ARG_ERROR:
            return fail_token(st);
        case ARG_FOUND:
            if (first && !*arg_text(st.pc, offset)) {
                parser_end_statement(st.pc);
                return UCI_OK;
            }
            if (strict(st))
                return fail_here(st, "too many arguments");
            first = false;
            break;
        }
    }
}

// Adds the open package to the result, unless merging into a caller's one.
int close_package(import_state &st) {
    uci_package *p = st.package;
    st.section = nullptr;
    st.package = nullptr;
    if (!p || st.merge)
        return UCI_OK;
    package_end_load(p);
    if (st.link) {
        if (package_find(st.ctx, p->e.name)) {
            package_free(p);
            return UCI_ERR_DUPLICATE;
        }
        if (!package_link(p)) {
            package_free(p);
            return UCI_ERR_MEM;
        }
    }
    st.last = p;
    return UCI_OK;
}

int open_package(import_state &st, const char *name) {
    uci_package *p = package_alloc(st.ctx, name);
    if (!p)
        return UCI_ERR_MEM;
    package_begin_load(p, st.text_size);
    st.text_size = 0; // a later package of the stream starts small
    st.package = p;
    st.section = nullptr;
    return UCI_OK;
}

int statement_package(import_state &st) {
    char *name;
    size_t offset;
    if (int rc = read_arg(st, &name, &offset); rc != UCI_OK)
        return rc;
    if (!name || !*name)
        return fail_here(st, "insufficient arguments");
    if (!valid_package_keyword(name))
        return fail_here(st, "invalid character in name field");
    if (int rc = finish_statement(st); rc != UCI_OK)
        return rc;
    if (st.single)
        return UCI_OK;
    name = arg_text(st.pc, offset);
    if (int rc = close_package(st); rc != UCI_OK)
        return rc;
    if (st.link && package_find(st.ctx, name))
        return UCI_ERR_DUPLICATE;
    return open_package(st, name);
}

int statement_config(import_state &st, size_t keyword) {
    if (!st.package) {
        if (!st.default_name)
            return fail_at(st, "attempting to import a file without a package name", keyword);
        if (int rc = open_package(st, st.default_name); rc != UCI_OK)
            return rc;
    }
    char *type, *name;
    size_t type_offset, name_offset;
    if (int rc = read_arg(st, &type, &type_offset); rc != UCI_OK)
        return rc;
    if (!type || !*type)
        return fail_here(st, "insufficient arguments");
    // A bare name is a valid type too.
    if (!st.pc->arg_is_name && !valid_type(type))
        return fail_here(st, "invalid character in type field");
    if (int rc = read_arg(st, &name, &name_offset); rc != UCI_OK)
        return rc;
    if (name && *name && !st.pc->arg_is_name && !valid_name(name))
        return fail_here(st, "invalid character in name field");
    // Reading the rest of the statement may move the line buffer: only
    // offsets survive it.
    bool named = name && *name;
    if (int rc = finish_statement(st); rc != UCI_OK)
        return rc;
    type = arg_text(st.pc, type_offset);
    name = named ? arg_text(st.pc, name_offset) : nullptr;

    uci_package *p = st.package;
    if (!name) {
        uci_section *s = section_add(p, type, nullptr);
        if (!s)
            return UCI_ERR_MEM;
        st.section = s;
        if (st.merge && !record_delta(p, UCI_CMD_ADD, s->e.name, nullptr, type))
            return UCI_ERR_MEM;
        return UCI_OK;
    }
    uci_section *s = section_find(p, name);
    if (s) {
        // Merging into a caller's package changes what it read from its
        // file: that is kept first.
        st.section = s;
        if (st.merge && !keep_loaded_print(s))
            return UCI_ERR_MEM;
        if (strcmp(s->type, type) == 0)
            return UCI_OK;
        if (strict(st))
            return fail_here(st,
                             "section of different type overwrites prior section with same name");
        s = st.section = section_set_type(s, type);
    } else {
        s = st.section = section_add(p, type, name);
    }
    if (!s)
        return UCI_ERR_MEM;
    if (st.merge && !record_delta(p, UCI_CMD_CHANGE, name, nullptr, type))
        return UCI_ERR_MEM;
    return UCI_OK;
}

int statement_option(import_state &st, size_t keyword, bool is_list) {
    if (!st.section)
        return fail_at(st, no_section, keyword);
    char *name, *value;
    size_t name_offset, value_offset;
    if (int rc = read_arg(st, &name, &name_offset); rc != UCI_OK)
        return rc;
    if (!name || !*name)
        return fail_here(st, "insufficient arguments");
    if (!st.pc->arg_is_name && !valid_name(name))
        return fail_here(st, "invalid character in name field");
    if (int rc = read_arg(st, &value, &value_offset); rc != UCI_OK)
        return rc;
    if (int rc = finish_statement(st); rc != UCI_OK)
        return rc;
    name = arg_text(st.pc, name_offset);
    value = value ? arg_text(st.pc, value_offset) : nullptr;

    uci_section *s = st.section;
    if (!is_list && (!value || !*value))
        return UCI_OK;
    if (!value)
        value = const_cast<char *>("");
    uci_option *o = option_find(s, name);
    if (!is_list) {
        if (o && o->type == UCI_TYPE_STRING && strcmp(o->v.string, value) == 0)
            return UCI_OK;
        o = o ? option_set_string(o, value) : option_add_string(s, name, value);
        if (!o)
            return UCI_ERR_MEM;
        if (st.merge && !record_delta(s->package, UCI_CMD_CHANGE, s->e.name, name, value))
            return UCI_ERR_MEM;
        return UCI_OK;
    }
    uci_option *list = o ? option_to_list(o) : option_add_list(s, name);
    if (!list)
        return UCI_ERR_MEM;
    if (!list_append(list, value))
        return UCI_ERR_MEM;
    if (st.merge && !record_delta(s->package, UCI_CMD_LIST_ADD, s->e.name, name, value))
        return UCI_ERR_MEM;
    return UCI_OK;
}

enum class keyword_kind { none, package, config, option, list, invalid, missing_name };

// N bytes at P as one number, to compare a word with a literal's bytes at
// once (memcpy of a fixed size is a plain load).
template <class T> T bytes_of(const char *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <size_t N> bool is_word(const char *word, const char (&literal)[N]) {
    static_assert(N == 5 || N == 7 || N == 8);
    if constexpr (N == 5)
        return bytes_of<uint32_t>(word) == bytes_of<uint32_t>(literal);
    else if constexpr (N == 7)
        return bytes_of<uint32_t>(word) == bytes_of<uint32_t>(literal) &&
               bytes_of<uint16_t>(word + 4) == bytes_of<uint16_t>(literal + 4);
    else
        return bytes_of<uint32_t>(word) == bytes_of<uint32_t>(literal) &&
               bytes_of<uint32_t>(word + 3) == bytes_of<uint32_t>(literal + 3);
}

// The keyword WORD of LEN bytes names, by its length and first byte.
keyword_kind classify_keyword(const char *word, size_t len) {
    switch (len) {
    case 1:
        switch (word[0]) {
        case 'p':
            return keyword_kind::package;
        case 'c':
            return keyword_kind::config;
        case 'o':
            return keyword_kind::option;
        case 'l':
            return keyword_kind::list;
        }
        break;
    case 4:
        if (is_word(word, "list"))
            return keyword_kind::list;
        break;
    case 6:
        if (is_word(word, "option"))
            return keyword_kind::option;
        if (is_word(word, "config"))
            return keyword_kind::config;
        break;
    case 7:
        if (is_word(word, "package"))
            return keyword_kind::package;
        break;
    }
    return keyword_kind::invalid;
}

// Reads the statement's keyword.  One that ends the line has no arguments
// ("... without name"): *named says which it is.
keyword_kind read_keyword(uci_parse_context *pc, size_t *start, keyword_kind *named) {
    size_t len;
    keyword_status status = parser_next_keyword(pc, start, &len);
    if (status == KEYWORD_NONE)
        return keyword_kind::none;
    keyword_kind kind = classify_keyword(pc->buf + *start, len);
    if (kind == keyword_kind::invalid || status == KEYWORD_FOUND)
        return kind;
    *named = kind;
    return keyword_kind::missing_name;
}

const char *missing_name_reason(keyword_kind kind) {
    switch (kind) {
    case keyword_kind::package:
        return "package without name";
    case keyword_kind::config:
        return "config without name";
    default:
        return "option without name";
    }
}

int run_statement(import_state &st) {
    // Errors about the keyword are reported at the word on a logical line's
    // first statement, and at the statement's start (just past what ended
    // the one before) after another statement on the line.
    size_t statement = st.pc->pos;
    size_t word;
    keyword_kind named = keyword_kind::none;
    keyword_kind kind = read_keyword(st.pc, &word, &named);
    size_t start = statement ? statement : word;
    switch (kind) {
    case keyword_kind::none:
        return UCI_OK;
    case keyword_kind::invalid:
        return fail_at(st, "invalid command", start);
    case keyword_kind::missing_name:
        if ((named == keyword_kind::option || named == keyword_kind::list) && !st.section)
            return fail_at(st, no_section, start);
        return fail_at(st, missing_name_reason(named), start);
    case keyword_kind::package:
        return statement_package(st);
    case keyword_kind::config:
        return statement_config(st, start);
    case keyword_kind::option:
        return statement_option(st, start, false);
    case keyword_kind::list:
        return statement_option(st, start, true);
    }
    return UCI_OK;
}

// Notes the parse error in the context and prints it when asked to.
int report_parse_error(import_state &st) {
    uci_parse_context *pc = st.pc;
    int rc = note_parse_error(st.ctx, pc->reason, pc->line, (int)pc->pos);
    if (st.ctx->flags & UCI_FLAG_PERROR)
        print_error(st.ctx, rc, nullptr);
    return rc;
}

int run_import(import_state &st) {
    uci_parse_context *pc = st.pc;
    while (parser_next_line(pc)) {
        do {
            int rc = run_statement(st);
            if (rc == UCI_OK)
                continue;
            if (rc != UCI_ERR_PARSE)
                return rc;
            rc = report_parse_error(st);
            if (strict(st))
                return rc;
            // The statement is skipped: its error does not outlive it.
            note_parse_error(st.ctx, nullptr, 0, 0);
            pc->line_end = true; // the rest of the logical line is dropped
            break;
        } while (parser_next_statement(pc));
    }
    if (pc->out_of_memory)
        return UCI_ERR_MEM;
    if (!st.package && st.default_name && !st.merge) {
        if (int rc = open_package(st, st.default_name); rc != UCI_OK)
            return rc;
    }
    return close_package(st);
}

// The bytes left to read from FILE when it is a regular file, else 0: what
// sizes the first package's arena.
size_t bytes_left(FILE *file) {
    struct stat st;
    off_t at = ftello(file);
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || at < 0 || st.st_size < at)
        return 0;
    return (size_t)(st.st_size - at);
}

int import_into(uci_context *ctx, FILE *file, const char *name, uci_package **package, bool single,
                bool link) {
    parser_release(ctx);
    uci_parse_context *pc = parser_attach(ctx, file);
    if (!pc)
        return UCI_ERR_MEM;
    import_state st{};
    st.ctx = ctx;
    st.pc = pc;
    st.default_name = name;
    st.single = single;
    st.merge = single && package && *package;
    st.link = link;
    st.text_size = bytes_left(file);
    if (st.merge) {
        st.package = *package;
        st.last = *package;
    }
    int rc = run_import(st);
    if (rc != UCI_OK) {
        if (!st.merge)
            package_free(st.package);
        return rc;
    }
    parser_release(ctx);
    if (package && !st.merge)
        *package = st.last;
    return UCI_OK;
}

} // namespace

int import_stream(uci_context *ctx, FILE *file, const char *name, uci_package **package,
                  bool single) {
    return import_into(ctx, file, name, package, single, true);
}

int parse_package(uci_context *ctx, FILE *file, const char *name, uci_package **out) {
    uci_package *p = nullptr;
    int rc = import_into(ctx, file, name, &p, true, false);
    if (rc == UCI_OK)
        *out = p;
    return rc;
}

} // namespace engine
