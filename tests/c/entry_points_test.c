/*
 * librova's entry points from plain C, with no C++ runtime: the one test
 * program of librova that also runs where only a C library is available
 * (the musl build).  It runs in a UTF-8 locale and holds the results to
 * what both C libraries must give alike: numbers parsed by librova's own
 * rule, error texts from libuci's table rather than the C library's, and
 * package lists in byte order rather than the locale's collation.
 *
 *   rova_c_test
 *
 * Works in a fresh directory under $TMPDIR (or /tmp), removed at the end.
 * Ends with "N passed, N failed" and exits non-zero when a check failed.
 */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rova.h>

/* Writes small UCI configurations into a scratch directory, calls librova's entry points on them
   and compares each result with a known answer. main prepares the directories and files, then runs
   the test groups in turn. A group opens its own context on those directories, feeds its cases
   through check_text or check_number, and frees the context before the next one starts. The files
   are shared between groups, so order matters: the reads expect the configuration as main wrote
   it, while the writes commit changes to it. The two counters collect the outcome of the checks
   and decide the exit status. */
static int passed, failed;

/* Counts one result and prints only failures, so a clean run stays quiet up to the totals. A
   failed check does not stop the program, and the later ones still run. detail may be NULL, which
   drops the ": " separator along with the text. */
static void check(int ok, const char *what, const char *detail) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    printf("FAIL %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

/* A NULL on either side goes to the pointer comparison, so strcmp gets two real strings: NULL
   against NULL passes, NULL against "" fails. Quotes are printed only around real strings, which
   tells a missing value from one that reads NULL. The message may be cut at 255 characters, but
   the comparison uses the whole texts. */
static void check_text(const char *got, const char *want, const char *what) {
    char detail[256];
    int same = got && want ? strcmp(got, want) == 0 : got == want;
    snprintf(detail, sizeof detail, "got %s%s%s, want %s%s%s", got ? "'" : "", got ? got : "NULL",
             got ? "'" : "", want ? "'" : "", want ? want : "NULL", want ? "'" : "");
    check(same, what, same ? NULL : detail);
}

/* Both sides are widened to long long, so one helper serves the int codes, the counts and the long
   values without losing digits. */
static void check_number(long long got, long long want, const char *what) {
    char detail[96];
    snprintf(detail, sizeof detail, "got %lld, want %lld", got, want);
    check(got == want, what, got == want ? NULL : detail);
}

/* Filled once by main and then read by the groups. The two longer buffers leave room for the
   suffixes: at most 199 characters of work plus "/config" and the terminator make 207 of 224. */
static char work[200], confdir[224], savedir[224];

/* Returns 0 when the whole text was written and -1 otherwise, replacing a file of the same name. */
static int write_file(const char *dir, const char *name, const char *text) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    int ok = fputs(text, f) >= 0;
    /* fclose stands first in the condition so that the file is closed even after a failed fputs.
       Its own result counts too, because buffered text may only fail to reach the disk at this
       point. */
    return fclose(f) == 0 && ok ? 0 : -1;
}

/* The caller owns the context and ends it with uci_cleanup. */
static struct uci_context *open_context(void) {
    struct uci_context *ctx = uci_init();
    uci_set_confdir(ctx, confdir);
    uci_set_savedir(ctx, savedir);
    return ctx;
}

/* Numbers: whole base-10 texts with optional leading blanks and sign. */
static const char numbers_package[] = "config numbers 'n'\n"
                                      "\toption plain '42'\n"
                                      "\toption blanks ' \t-12'\n"
                                      "\toption plus '+7'\n"
                                      "\toption zeros '007'\n"
                                      "\toption minus_zero '-0'\n"
                                      "\toption empty ''\n"
                                      "\toption sign_only '+'\n"
                                      "\toption minus_only '-'\n"
                                      "\toption blank_only ' '\n"
                                      "\toption hex '0x10'\n"
                                      "\toption exponent '1e3'\n"
                                      "\toption suffix '4x'\n"
                                      "\toption trailing_blank '42 '\n"
                                      "\toption two_signs '+-1'\n"
                                      "\toption wide_digits '\xd9\xa1\xd9\xa2'\n"
                                      "\toption nbsp '\xc2\xa0\x31\x32'\n"
                                      "\toption huge '99999999999999999999'\n"
                                      "\toption int_max '2147483647'\n"
                                      "\toption int_beyond '2147483648'\n";

/* Runs each text through both the long and the int reader. One expected value serves both because
   the numbers in the table fit an int; the text that does not is checked separately after the
   loop. */
static void numbers(void) {
    /* An enum constant rather than a const variable, since C requires constant expressions in the
       static table below. No text in the package parses to -99, so getting it back means the
       default was used. */
    enum { def = -99 };
    static const struct {
        const char *option;
        long want; /* def: not a number librova reads */
    } cases[] = {
        {"plain", 42},
        {"blanks", -12},
        {"plus", 7},
        {"zeros", 7},
        {"minus_zero", 0},
        {"empty", def},
        {"sign_only", def},
        {"minus_only", def},
        {"blank_only", def},
        {"hex", def},
        {"exponent", def},
        {"suffix", def},
        {"trailing_blank", def},
        {"two_signs", def},
        {"wide_digits", def},
        {"nbsp", def},
        {"huge", def},
        {"int_max", 2147483647L},
        {"missing", def},
    };
    struct uci_context *ctx = open_context();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char what[64];
        snprintf(what, sizeof what, "rova_get_option_long %s", cases[i].option);
        check_number(rova_get_option_long(ctx, "cnum", "n", cases[i].option, def), cases[i].want,
                     what);
        snprintf(what, sizeof what, "rova_get_option_int %s", cases[i].option);
        check_number(rova_get_option_int(ctx, "cnum", "n", cases[i].option, def), cases[i].want,
                     what);
    }
    /* Beyond int: the default where int is narrower than long, never a
     * narrowed value. */
    long beyond = rova_get_option_long(ctx, "cnum", "n", "int_beyond", def);
    /* With a 64-bit long the value is read as it is. With a 32-bit long strtol reports a range
       error, and the default comes back from the long reader already. */
    check_number(beyond, LONG_MAX > INT_MAX ? 2147483648L : (long)def, "long int_beyond");
    check_number(rova_get_option_int(ctx, "cnum", "n", "int_beyond", def), def, "int int_beyond");
    uci_cleanup(ctx);
}

/* The two interface sections let "@interface[1]" pick the second one, wan, as indexes start at 0.
   The rule section has no name, so the reads reach it by position, as the last section "@[-1]". */
static const char net_package[] = "config interface 'lan'\n"
                                  "\toption ifname 'eth0'\n"
                                  "\toption mtu '1500'\n"
                                  "\tlist dns '1.1.1.1'\n"
                                  "\tlist dns '9.9.9.9'\n"
                                  "\n"
                                  "config interface 'wan'\n"
                                  "\toption proto 'dhcp'\n"
                                  "\n"
                                  "config rule\n"
                                  "\toption name 'r1'\n";

/* The three text readers share one signature, so a single table can drive them. A NULL option asks
   for the section's type, and a NULL in the want column means that nothing may be returned. */
static void reads(void) {
    static const struct {
        const char *what;
        char *(*read)(struct uci_context *, const char *, const char *, const char *);
        const char *package, *section, *option, *want;
    } cases[] = {
        {"string", rova_get_option, "cnet", "lan", "ifname", "eth0"},
        {"section type", rova_get_option, "cnet", "wan", NULL, "interface"},
        {"list joined", rova_get_option, "cnet", "lan", "dns", "1.1.1.1 9.9.9.9"},
        {"missing option", rova_get_option, "cnet", "lan", "nope", NULL},
        {"missing section", rova_get_option, "cnet", "dmz", "ifname", NULL},
        {"missing package", rova_get_option, "cnope", "lan", "ifname", NULL},
        {"refused package", rova_get_option, "../cnet", "lan", "ifname", NULL},
        {"path by type", rova_get_option_cfg, "cnet", "@interface[1]", "proto", "dhcp"},
        {"path from the end", rova_get_option_cfg, "cnet", "@[-1]", "name", "r1"},
        {"path to a list", rova_get_option_cfg, "cnet", "lan", "dns", NULL},
        {"list option", rova_get_list_option, "cnet", "lan", "dns", "1.1.1.1 9.9.9.9"},
    };
    struct uci_context *ctx = open_context();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char *got = cases[i].read(ctx, cases[i].package, cases[i].section, cases[i].option);
        check_text(got, cases[i].want, cases[i].what);
        /* Each returned text is a heap copy owned by the caller; free accepts the NULL of the
           cases that find nothing. */
        free(got);
    }

    /* rova_get_list reports -1, 0 or a positive number, so a count still at -2 shows that it was
       not written. */
    int count = -2;
    char **entries = rova_get_list(ctx, "cnet", "lan", "dns", &count);
    check_number(count, 2, "rova_get_list count");
    if (entries && count == 2) {
        check_text(entries[0], "1.1.1.1", "rova_get_list first");
        check_text(entries[1], "9.9.9.9", "rova_get_list second");
    }
    /* The entries are separate heap copies and go before the array that holds them. A count of 0
       or below skips the loop, so a NULL array is not indexed. */
    for (int i = 0; i < count; ++i)
        free(entries[i]);
    free(entries);
    /* The result can be dropped: for an option that is not a list the function returns NULL and
       reports only through count. */
    rova_get_list(ctx, "cnet", "lan", "ifname", &count);
    check_number(count, -1, "rova_get_list on a string");

    struct uci_package *p = uci_lookup_package(ctx, "cnet"); /* loaded by the reads */
    check_number(rova_count_sections(p, "interface"), 2, "rova_count_sections interface");
    /* Types are compared with strcmp, so a different case is a different type. */
    check_number(rova_count_sections(p, "Interface"), 0, "rova_count_sections case");
    uci_cleanup(ctx);
}

/* Makes its changes in one context, commits them, and reads them back through a second one, so the
   final values have to come from the files rather than from memory. The two refused rows must
   return UCI_ERR_INVAL and leave no trace. */
static void writes(void) {
    static const struct {
        const char *what;
        int (*change)(struct uci_context *, const char *, const char *, const char *, const char *);
        const char *section, *option, *value;
        int want;
    } cases[] = {
        {"set", rova_add_option, "lan", "mtu", "1492", 0},
        {"create", rova_add_option, "wan", "metric", "10", 0},
        {"add to list", rova_add_list_option, "lan", "dns", "8.8.8.8", 0},
        {"remove from list", rova_del_list_option, "lan", "dns", "1.1.1.1", 0},
        {"unstorable name", rova_add_option, "lan", "bad name", "x", UCI_ERR_INVAL},
        {"control character", rova_add_option, "lan", "note", "a\001b", UCI_ERR_INVAL},
    };
    struct uci_context *ctx = open_context();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check_number(
            cases[i].change(ctx, "cnet", cases[i].section, cases[i].option, cases[i].value),
            cases[i].want, cases[i].what);
    check_number(rova_add_option_int(ctx, "cnet", "wan", "retries", -3), 0, "set int");
    /* 1LL << 40 is 1099511627776, too large for 32 bits, so a value narrowed on the way would show
       in the read-back below. */
    check_number(rova_add_option_llong(ctx, "cnet", "wan", "bytes", 1LL << 40), 0, "set llong");
    check_number(rova_delete(ctx, "cnet", "wan", "proto"), 0, "delete option");
    /* The section still exists but the option does not. An incomplete lookup is still handed to
       uci_delete, so the code is libuci's own and not the 1 of a failed lookup. */
    check_number(rova_delete(ctx, "cnet", "wan", "proto"), UCI_ERR_NOTFOUND, "delete again");
    check_number(rova_commit(ctx, "cnet"), 0, "commit");
    /* Runs right after a commit, with no new change in between, and must still succeed. Where
       libuci has no logged commit, the plain one is called instead. */
    check_number(rova_logged_commit(ctx, "cnet"), 0, "logged commit");
    /* The leading '.' fails the package name check, which returns 1 as for a package that cannot
       be loaded. */
    check_number(rova_commit(ctx, "../cnet"), 1, "commit of a refused name");
    /* A libuci would lose the changes of these names at commit. */
    check_number(rova_add_option_int(ctx, "c.net", "lan", "mtu", 1), UCI_ERR_INVAL,
                 "set in a package whose changes would be lost");
    /* "~cnet" is a well-formed package name, so it passes the check that returns 1 and is stopped
       by keeps_changes instead. The refusal comes before any lookup, so no such file has to exist. */
    check_number(rova_commit(ctx, "~cnet"), UCI_ERR_INVAL,
                 "commit of a package whose changes would be lost");
    uci_cleanup(ctx);
    /* A NULL context must be accepted; the call has no result to count. */
    uci_cleanup(NULL);

    static const struct {
        const char *section, *option, *want;
    } after[] = {
        {"lan", "mtu", "1492"},   {"lan", "dns", "9.9.9.9 8.8.8.8"}, {"wan", "metric", "10"},
        {"wan", "retries", "-3"}, {"wan", "bytes", "1099511627776"}, {"wan", "proto", NULL},
        {"lan", "note", NULL},
    };
    ctx = open_context();
    for (size_t i = 0; i < sizeof after / sizeof after[0]; ++i) {
        char what[64];
        snprintf(what, sizeof what, "committed %s.%s", after[i].section, after[i].option);
        char *got = rova_get_option(ctx, "cnet", after[i].section, after[i].option);
        check_text(got, after[i].want, what);
        free(got);
    }
    uci_cleanup(ctx);
}

/* Error texts come from libuci's own table, the same under any C library. */
static void error_texts(void) {
    /* The first two rows end in the same text by different routes: a failed lookup returns 1,
       while a missing option reaches uci_delete and returns its code. rova_delete suits this
       because it prints nothing itself when a lookup fails. */
    static const struct {
        const char *what;
        const char *package, *section, *option;
        int code;
        const char *want;
    } cases[] = {
        {"missing package", "cnope", "lan", "ifname", 1, "rova: Entry not found"},
        {"missing option", "cnet", "lan", "nope", UCI_ERR_NOTFOUND, "rova: Entry not found"},
        {"the package itself", "cnet", NULL, NULL, UCI_ERR_INVAL, "rova: Invalid argument"},
    };
    struct uci_context *ctx = open_context();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        check_number(rova_delete(ctx, cases[i].package, cases[i].section, cases[i].option),
                     cases[i].code, cases[i].what);
        char *text = NULL;
        uci_get_errorstr(ctx, &text, "rova");
        check_text(text, cases[i].want, cases[i].what);
        /* uci_get_errorstr allocates the text, and the caller frees it. */
        free(text);
    }
    uci_cleanup(ctx);
}

/* Package lists in byte order: 'Bee' before 'ant', whatever the locale
 * would collate. */
static void package_order(void) {
    struct uci_context *ctx = open_context();
    char **names = NULL;
    check_number(uci_list_configs(ctx, &names), UCI_OK, "uci_list_configs");
    char joined[128] = "";
    for (char **n = names; n && *n; ++n) {
        strncat(joined, *n, sizeof joined - strlen(joined) - 2);
        strcat(joined, " ");
    }
    /* The list must hold just the four files main created. 'B' is 0x42 and 'a' is 0x61, so Bee
       comes first, whereas many locales would put ant before it. The trailing space comes from the
       loop, which adds one after each name. */
    check_text(joined, "Bee ant cnet cnum ", "package order");
    free(names);
    uci_cleanup(ctx);
}

/* Called by nftw for each entry. FTW_DP marks a directory whose contents were already visited, so
   it is empty by the time rmdir runs. A non-zero result stops the walk and becomes nftw's own
   return value. */
static int remove_entry(const char *path, const struct stat *st, int kind, struct FTW *ftw) {
    (void)st;
    (void)ftw;
    return kind == FTW_DP ? rmdir(path) : unlink(path);
}

static void remove_tree(void) {
    /* FTW_DEPTH delivers contents before their directory, which rmdir needs. FTW_PHYS reports
       symbolic links themselves instead of following them, so the removal stays inside work. */
    if (nftw(work, remove_entry, 8, FTW_DEPTH | FTW_PHYS) != 0)
        perror(work);
}

int main(void) {
    /* Any UTF-8 locale the C library has, else the environment's. */
    if (!setlocale(LC_ALL, "C.UTF-8"))
        setlocale(LC_ALL, "");
    printf("character locale %s\n", setlocale(LC_CTYPE, NULL));

    /* An empty TMPDIR counts as unset; otherwise the template would begin at the root directory. */
    const char *tmp = getenv("TMPDIR");
    snprintf(work, sizeof work, "%s/rova-c.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    /* mkdtemp replaces the X's in work in place, so the paths below can only be built after it
       succeeds. */
    if (!mkdtemp(work)) {
        perror("mkdtemp");
        return 2;
    }
    snprintf(confdir, sizeof confdir, "%s/config", work);
    snprintf(savedir, sizeof savedir, "%s/save", work);
    if (mkdir(confdir, 0700) != 0 || mkdir(savedir, 0700) != 0 ||
        write_file(confdir, "cnet", net_package) != 0 ||
        write_file(confdir, "cnum", numbers_package) != 0 ||
        write_file(confdir, "Bee", "config b 'b'\n") != 0 ||
        write_file(confdir, "ant", "config a 'a'\n") != 0) {
        /* Reported before the cleanup, whose own calls could overwrite errno. Exit status 2 means
           the setup failed, as opposed to 1 for a failed check. */
        perror("scratch configuration");
        remove_tree();
        return 2;
    }

    /* reads must come before writes, which changes mtu and dns and deletes proto in the same cnet
       file. */
    numbers();
    reads();
    writes();
    error_texts();
    package_order();

    remove_tree();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
