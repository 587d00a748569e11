/* Runs a script of libuci operations and prints what each one gives, in one
 * canonical form, so that the outputs of two libraries built to the same
 * header can be compared line by line.
 *
 *   uci_differential_driver < SCRIPT
 *
 * The script holds one command a line; arguments are separated by spaces
 * and percent-encoded (%XX for a space, '%', a byte below 33 or above 126).
 * "case DIR" starts a case: a new context on DIR/c (configuration) and DIR/s
 * (save directory), run in a child process of its own so that a crash ends
 * only its case ("crash SIGNAL").  Commands, one output line each (the
 * outputs are escaped the same way):
 *
 *   flags N           ctx->flags = N
 *   load PKG          rc, and the error text of a parse error (only here:
 *                     a lookup's parse error has no detail of its own)
 *   import PKG FILE   uci_import of FILE as PKG (no delta lines): rc
 *   unload PKG        rc
 *   export PKG        rc and the text
 *   dump PKG          the package in memory: sections, names, types, options
 *   get PATH          an extended lookup: rc, flags, what it found
 *   set|add_list|del_list|delete|rename PATH
 *                     the lookup, then the change: both rcs and ctx->err
 *   add_section PKG TYPE   rc and the name given
 *   reorder PKG SEC POS    rc
 *   save PKG | commit PKG OVERWRITE | revert PATH   rc
 *   files PKG         the config file and the delta file, or "-" for none
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <uci.h>

enum { max_args = 4 };

static int hex(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes %XX in place. */
static void decode(char *s) {
    char *w = s;
    for (char *r = s; *r; r++) {
        if (r[0] == '%' && hex(r[1]) >= 0 && hex(r[2]) >= 0) {
            *w++ = (char)(hex(r[1]) * 16 + hex(r[2]));
            r += 2;
        } else {
            *w++ = *r;
        }
    }
    *w = 0;
}

/* Prints S (LEN bytes) escaped as the script's arguments are. */
static void put_bytes(const char *s, size_t len) {
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c <= ' ' || c > '~' || c == '%')
            printf("%%%02X", c);
        else
            putchar(c);
    }
}

static void put(const char *s) {
    if (!s)
        fputs("(null)", stdout);
    else
        put_bytes(s, strlen(s));
}

static void put_error(struct uci_context *ctx, int rc) {
    if (rc != UCI_ERR_PARSE)
        return;
    char *text = NULL;
    uci_get_errorstr(ctx, &text, NULL);
    putchar(' ');
    put(text);
    free(text);
}

static struct uci_package *loaded(struct uci_context *ctx, const char *name) {
    struct uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        if (strcmp(e->name, name) == 0)
            return uci_to_package(e);
    }
    return NULL;
}

static void put_option(struct uci_option *o) {
    if (o->type == UCI_TYPE_STRING) {
        fputs(" string ", stdout);
        put(o->v.string);
        return;
    }
    fputs(" list", stdout);
    struct uci_element *e;
    uci_foreach_element(&o->v.list, e) {
        putchar(' ');
        put(e->name);
    }
    fputs(" .", stdout);
}

static void dump(struct uci_package *p) {
    struct uci_element *se;
    uci_foreach_element(&p->sections, se) {
        struct uci_section *s = uci_to_section(se);
        fputs(" | ", stdout);
        put(se->name);
        printf(" %s ", s->anonymous ? "anon" : "named");
        put(s->type);
        struct uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            fputs(" ; ", stdout);
            put(oe->name);
            put_option(uci_to_option(oe));
        }
    }
}

static void put_file(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        fputs(" -", stdout);
        return;
    }
    char buf[4096];
    size_t n;
    putchar(' ');
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        put_bytes(buf, n);
    fclose(f);
    fputs(" .", stdout);
}

static void lookup_result(struct uci_ptr *ptr) {
    printf(" complete=%d", (ptr->flags & UCI_LOOKUP_COMPLETE) != 0);
    if (ptr->o) {
        fputs(" option", stdout);
        put_option(ptr->o);
    } else if (ptr->s) {
        fputs(" section ", stdout);
        put(ptr->section);
        putchar(' ');
        put(ptr->s->type);
    } else if (ptr->p) {
        fputs(" package", stdout);
    }
}

typedef int (*change_fn)(struct uci_context *, struct uci_ptr *);

static int change(const char *cmd, change_fn *fn) {
    static const struct {
        const char *name;
        change_fn fn;
    } changes[] = {{"set", uci_set},       {"add_list", uci_add_list}, {"del_list", uci_del_list},
                   {"delete", uci_delete}, {"rename", uci_rename},     {"revert", uci_revert}};
    for (size_t i = 0; i < sizeof changes / sizeof changes[0]; i++) {
        if (strcmp(cmd, changes[i].name) == 0) {
            *fn = changes[i].fn;
            return 1;
        }
    }
    return 0;
}

static void run(struct uci_context *ctx, const char *dir, int argc, char **argv) {
    const char *cmd = argv[0];
    char path[4096];
    change_fn fn;
    struct uci_package *p = argc > 1 ? loaded(ctx, argv[1]) : NULL;
    int rc;
    fputs(cmd, stdout);
    if (strcmp(cmd, "flags") == 0 && argc == 2) {
        ctx->flags = (enum uci_flags)atoi(argv[1]);
    } else if (strcmp(cmd, "load") == 0 && argc == 2) {
        rc = uci_load(ctx, argv[1], &p);
        printf(" %d", rc);
        put_error(ctx, rc);
    } else if (strcmp(cmd, "import") == 0 && argc == 3) {
        FILE *f = fopen(argv[2], "r");
        rc = f ? uci_import(ctx, f, argv[1], &p, true) : -1;
        if (f)
            fclose(f);
        printf(" %d", rc);
    } else if (strcmp(cmd, "unload") == 0 && argc == 2) {
        printf(" %d", p ? uci_unload(ctx, p) : -1);
    } else if (strcmp(cmd, "export") == 0 && argc == 2) {
        char *text = NULL;
        size_t len = 0;
        FILE *f = p ? open_memstream(&text, &len) : NULL;
        if (!f) {
            fputs(" -", stdout);
        } else {
            rc = uci_export(ctx, f, p, true);
            fclose(f);
            printf(" %d ", rc);
            put_bytes(text, len);
        }
        free(text);
    } else if (strcmp(cmd, "dump") == 0 && argc == 2) {
        if (p)
            dump(p);
        else
            fputs(" -", stdout);
    } else if (strcmp(cmd, "get") == 0 && argc == 2) {
        struct uci_ptr ptr;
        memset(&ptr, 0, sizeof ptr);
        rc = uci_lookup_ptr(ctx, &ptr, argv[1], true);
        printf(" %d", rc);
        if (rc == UCI_OK)
            lookup_result(&ptr);
    } else if (change(cmd, &fn) && argc == 2) {
        struct uci_ptr ptr;
        memset(&ptr, 0, sizeof ptr);
        rc = uci_lookup_ptr(ctx, &ptr, argv[1], true);
        printf(" %d", rc);
        if (rc == UCI_OK) {
            rc = fn(ctx, &ptr);
            printf(" %d err=%d", rc, ctx->err);
        }
    } else if (strcmp(cmd, "add_section") == 0 && argc == 3) {
        struct uci_section *s = NULL;
        rc = p ? uci_add_section(ctx, p, argv[2], &s) : -1;
        printf(" %d ", rc);
        put(s && rc == UCI_OK ? s->e.name : "-");
    } else if (strcmp(cmd, "reorder") == 0 && argc == 4) {
        struct uci_section *s = p ? uci_lookup_section(ctx, p, argv[2]) : NULL;
        printf(" %d", s ? uci_reorder_section(ctx, s, atoi(argv[3])) : -1);
    } else if (strcmp(cmd, "save") == 0 && argc == 2) {
        printf(" %d", p ? uci_save(ctx, p) : -1);
    } else if (strcmp(cmd, "commit") == 0 && argc == 3) {
        printf(" %d", p ? uci_commit(ctx, &p, atoi(argv[2]) != 0) : -1);
    } else if (strcmp(cmd, "files") == 0 && argc == 2 && strchr(argv[1], '/') == NULL) {
        snprintf(path, sizeof path, "%s/c/%s", dir, argv[1]);
        put_file(path);
        snprintf(path, sizeof path, "%s/s/%s", dir, argv[1]);
        put_file(path);
    } else {
        fputs(" ?", stdout);
    }
    putchar('\n');
    fflush(stdout);
}

/* Runs the commands of one case, LINES of them, in this process. */
static void run_case(const char *dir, char **lines, size_t count) {
    struct uci_context *ctx = uci_alloc_context();
    if (!ctx)
        exit(1);
    char path[4096];
    snprintf(path, sizeof path, "%s/c", dir);
    uci_set_confdir(ctx, path);
    snprintf(path, sizeof path, "%s/s", dir);
    uci_set_savedir(ctx, path);
    uci_set_conf2dir(ctx, "");
    for (size_t i = 0; i < count; i++) {
        char *argv[max_args + 1];
        int argc = 0;
        for (char *tok = strtok(lines[i], " \n"); tok && argc <= max_args;
             tok = strtok(NULL, " \n")) {
            decode(tok);
            argv[argc++] = tok;
        }
        if (argc == 0 || argc > max_args) {
            puts("?");
            continue;
        }
        run(ctx, dir, argc, argv);
    }
    uci_free_context(ctx);
}

static void finish_case(const char *dir, char **lines, size_t count) {
    if (!dir)
        return;
    printf("case\n");
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid == 0) {
        run_case(dir, lines, count);
        fflush(stdout);
        exit(0); /* at exit, leak checkers see the case's context freed */
    }
    int status;
    if (waitpid(pid, &status, 0) != pid) {
        perror("waitpid");
        exit(1);
    }
    if (WIFSIGNALED(status))
        printf("crash %d\n", WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printf("exit %d\n", WEXITSTATUS(status));
    fflush(stdout);
}

int main(void) {
    char *line = NULL;
    size_t cap = 0;
    char *dir = NULL;
    char **lines = NULL;
    size_t count = 0, lines_cap = 0;
    while (getline(&line, &cap, stdin) > 0) {
        if (strncmp(line, "case ", 5) == 0) {
            finish_case(dir, lines, count);
            for (size_t i = 0; i < count; i++)
                free(lines[i]);
            count = 0;
            free(dir);
            dir = strdup(line + 5);
            if (!dir)
                return 1;
            dir[strcspn(dir, "\n")] = 0;
            decode(dir);
            continue;
        }
        if (count == lines_cap) {
            lines_cap = lines_cap ? 2 * lines_cap : 16;
            lines = realloc(lines, lines_cap * sizeof *lines);
            if (!lines)
                return 1;
        }
        lines[count] = strdup(line);
        if (!lines[count])
            return 1;
        count++;
    }
    finish_case(dir, lines, count);
    for (size_t i = 0; i < count; i++)
        free(lines[i]);
    free(lines);
    free(dir);
    free(line);
    return 0;
}
