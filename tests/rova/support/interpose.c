/*
 * Interposed definitions of libuci's and librova's functions, and the
 * allocation failures and ledger of librova's calls, through the
 * allocation policy (alloc_policy.h): each counts or records its call, may
 * fail it, and otherwise passes it on to the next definition in the lookup
 * order.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "alloc_policy.h"
#include "interpose.h"
#include "rova.h"

/* Stands between librova and libuci so that tests can see and disturb the calls between them. An
   exported function here finds the real one on first use, keeps the pointer in a static of its
   own, updates these two globals and forwards the call. The libuci wrappers ask from_rova about
   their caller before counting; the librova wrappers count each call. Allocation failures and the
   ledger are handed to the allocation policy with the same caller test as filter. Tests start from
   interposed_reset, which clears counts, records, failure plans and ledger but keeps the looked-up
   addresses. */
struct interposed_calls interposed_calls;
struct interposed_record interposed_record;

/* Applies to each call of uci_alloc_context whoever makes it, and stays set until it is switched
   off or interposed_reset runs, unlike the nth-call failures. */
static bool alloc_context_fails;

static void *next_definition(const char *name) {
    /* RTLD_NEXT searches only the objects after this one. A search from the start would find the
       wrapper itself, which would then call itself without end. */
    void *function = dlsym(RTLD_NEXT, name);
    if (!function) {
        fprintf(stderr, "interpose: no definition of %s after the test program\n", name);
        abort();
    }
    return function;
}

/* Cuts the text to size - 1 characters and terminates it, so a 32-byte prefix field keeps at most
   31. A null source is recorded as "(null)", which tests can tell from an empty string. */
static void copy_text(char *dest, size_t size, const char *src) {
    snprintf(dest, size, "%s", src ? src : "(null)");
}

static const void *rova_base, *program_base;

/* Finds where librova and the test program are loaded, before any plan is
 * armed, so that the allocation policy need not look them up itself. */
static void find_bases(void) {
    Dl_info info;
    if (rova_base)
        return;
    /* This function must be one that is not wrapped here: for a wrapped name such as
       rova_get_option the search would find the test program's definition, and rova_base would
       become the program's own base. */
    void *rova_symbol = dlsym(RTLD_DEFAULT, "rova_count_sections");
    if (!rova_symbol || !dladdr(rova_symbol, &info))
        abort();
    rova_base = info.dli_fbase;
    /* The address of a function in this file lies in the test program, which gives the second
       base. */
    if (!dladdr((void *)&find_bases, &info))
        abort();
    program_base = info.dli_fbase;
}

/*
 * Whether a call came from librova or from the test program itself (where
 * librova's tail calls return to).  Only such calls are counted, recorded
 * or made to fail: a libuci's own calls, its allocations as well as the
 * calls it makes to its own exported functions, never are.
 */
static bool from_rova(const void *caller) {
    Dl_info info;
    find_bases();
    /* An address in no loaded object belongs to neither librova nor the program, so the call is
       not counted. */
    if (!dladdr(caller, &info))
        return false;
    /* Compares load addresses of whole objects, so a call from anywhere within librova matches,
       whichever function made it. */
    return info.dli_fbase == rova_base || info.dli_fbase == program_base;
}

/* The calls of one kind, or of calloc and strdup, that librova makes. */
static struct alloc_filter rova_calls(unsigned calls) {
    /* Done before the filter is handed over: when the policy later runs from_rova inside an
       allocation, find_bases returns at its first test. */
    find_bases();
    return (struct alloc_filter){calls, from_rova};
}

/* A count of 0 disarms the failure plan. Without this call a plan or a count left by one test
   would carry over into the next. */
void interposed_reset(void) {
    memset(&interposed_calls, 0, sizeof interposed_calls);
    memset(&interposed_record, 0, sizeof interposed_record);
    alloc_fail_nth(0, ALLOC_EVERY_CALL);
    alloc_context_fails = false;
    ledger_close();
}

void fail_calloc_call(int nth) {
    /* The filter is a bit mask by kind of call, here with one bit set, so strdup calls neither
       advance the count nor fail. With nth 2 the first calloc from librova succeeds and the second
       returns NULL. */
    alloc_fail_nth(nth, rova_calls(1u << alloc_calloc));
}

void fail_strdup_call(int nth) {
    alloc_fail_nth(nth, rova_calls(1u << alloc_strdup));
}

void fail_alloc_context(bool fail) {
    alloc_context_fails = fail;
}

void ledger_open(void) {
    /* Both bits are set, since librova's blocks may come from either function. */
    alloc_track(rova_calls(1u << alloc_calloc | 1u << alloc_strdup));
}

void ledger_close(void) {
    alloc_untrack();
}

size_t ledger_live_blocks(void) {
    return (size_t)alloc_live_blocks();
}

size_t ledger_block_size(const void *block) {
    return alloc_live_size(block);
}

/* libuci. */

struct uci_context *uci_alloc_context(void) {
    static struct uci_context *(*real)(void);
    /* Tested before the lookup, so a forced failure never reaches libuci. */
    if (alloc_context_fails)
        return NULL;
    if (!real)
        real = (struct uci_context * (*)(void)) next_definition("uci_alloc_context");
    return real();
}

void uci_free_context(struct uci_context *ctx) {
    static void (*real)(struct uci_context *);
    if (!real)
        real = (void (*)(struct uci_context *))next_definition("uci_free_context");
    /* The return address has to be read in the exported function itself. Read in a helper it would
       point into the test program, which from_rova accepts, and libuci's own calls would be
       counted too. */
    if (from_rova(__builtin_return_address(0)))
        ++interposed_calls.free_context;
    real(ctx);
}

int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended) {
    static int (*real)(struct uci_context *, struct uci_ptr *, char *, bool);
    if (!real)
        real = (int (*)(struct uci_context *, struct uci_ptr *, char *, bool))next_definition(
            "uci_lookup_ptr");
    if (from_rova(__builtin_return_address(0)))
        ++interposed_calls.lookup_ptr;
    return real(ctx, ptr, str, extended);
}

typedef int (*change_function)(struct uci_context *, struct uci_ptr *);

/* Shared body of the four change functions. The wrapper passes its own return address as caller
   and the address of its own static as real, so each function caches its own target. A change that
   libuci makes while the real function runs comes back here with a libuci address and is forwarded
   unrecorded, leaving counter and change_result to librova's call. */
static int forward_change(const char *name, change_function *real, int *counter, const void *caller,
                          struct uci_context *ctx, struct uci_ptr *ptr) {
    if (!*real)
        *real = (change_function)next_definition(name);
    if (!from_rova(caller))
        return (*real)(ctx, ptr);
    ++*counter;
    interposed_record.change_result = (*real)(ctx, ptr);
    return interposed_record.change_result;
}

int uci_set(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function real;
    return forward_change("uci_set", &real, &interposed_calls.set, __builtin_return_address(0), ctx,
                          ptr);
}

int uci_add_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function real;
    return forward_change("uci_add_list", &real, &interposed_calls.add_list,
                          __builtin_return_address(0), ctx, ptr);
}

int uci_del_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function real;
    return forward_change("uci_del_list", &real, &interposed_calls.del_list,
                          __builtin_return_address(0), ctx, ptr);
}

int uci_delete(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function real;
    return forward_change("uci_delete", &real, &interposed_calls.delete_,
                          __builtin_return_address(0), ctx, ptr);
}

typedef int (*commit_function)(struct uci_context *, struct uci_package **, bool);

static int forward_commit(commit_function real, int *counter, const void *caller,
                          struct uci_context *ctx, struct uci_package **p, bool overwrite) {
    if (!from_rova(caller))
        return real(ctx, p, overwrite);
    ++*counter;
    /* Context, handle and name are recorded before the call, because the commit receives p as a
       pointer to a pointer and may replace *p or free the package. A null p or *p is recorded as a
       null handle and the name "(null)". */
    interposed_record.commit_ctx = ctx;
    interposed_record.commit_handle = p ? *p : NULL;
    copy_text(interposed_record.commit_package, sizeof interposed_record.commit_package,
              p && *p ? (*p)->e.name : NULL);
    interposed_record.commit_overwrite = overwrite;
    interposed_record.commit_result = real(ctx, p, overwrite);
    return interposed_record.commit_result;
}

/* Kept apart from uci_commit because uci_logged_commit falls back on it as well. */
static commit_function next_commit(void) {
    static commit_function real;
    if (!real)
        real = (commit_function)next_definition("uci_commit");
    return real;
}

int uci_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite) {
    return forward_commit(next_commit(), &interposed_calls.commit, __builtin_return_address(0), ctx,
                          p, overwrite);
}

static commit_function next_logged_commit(void) {
    static commit_function real;
    static bool looked;
    /* A separate flag is needed because NULL is a valid answer here: testing real alone would
       repeat the search on each call. For the same reason dlsym is used directly, as
       next_definition aborts when nothing is found. */
    if (!looked) {
        real = (commit_function)dlsym(RTLD_NEXT, "uci_logged_commit");
        looked = true;
    }
    return real;
}

/* Where the libuci in use has no logged commit, the call goes to
 * uci_commit, as librova's own would. */
int uci_logged_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite) {
    commit_function real = next_logged_commit();
    /* The fallback goes straight to the next uci_commit and not through the wrapper above, so the
       call adds to logged_commit alone. */
    return forward_commit(real ? real : next_commit(), &interposed_calls.logged_commit,
                          __builtin_return_address(0), ctx, p, overwrite);
}

void uci_perror(struct uci_context *ctx, const char *prefix) {
    static void (*real)(struct uci_context *, const char *);
    if (!real)
        real = (void (*)(struct uci_context *, const char *))next_definition("uci_perror");
    /* Only the count and the record depend on the caller; the message is printed in either case. */
    if (from_rova(__builtin_return_address(0))) {
        ++interposed_calls.perror;
        interposed_record.perror_ctx = ctx;
        copy_text(interposed_record.perror_prefix, sizeof interposed_record.perror_prefix, prefix);
    }
    real(ctx, prefix);
}

/* librova: calls between its entry points must arrive here too. */

void cli_perror(struct uci_context *ctx, const char *prefix) {
    static void (*real)(struct uci_context *, const char *);
    if (!real)
        real = (void (*)(struct uci_context *, const char *))next_definition("cli_perror");
    /* No caller check here: a test's direct call and one that librova makes between its entry
       points both count. */
    ++interposed_calls.cli_perror;
    copy_text(interposed_record.cli_perror_prefix, sizeof interposed_record.cli_perror_prefix,
              prefix);
    real(ctx, prefix);
}

char *rova_get_option(struct uci_context *ctx, const char *package, const char *section,
                      const char *option) {
    static char *(*real)(struct uci_context *, const char *, const char *, const char *);
    if (!real)
        real = (char *(*)(struct uci_context *, const char *, const char *,
                          const char *))next_definition("rova_get_option");
    /* Counted before forwarding, so a read that returns null counts as well. */
    ++interposed_calls.get_option;
    return real(ctx, package, section, option);
}

long rova_get_option_long(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long def) {
    static long (*real)(struct uci_context *, const char *, const char *, const char *, long);
    if (!real)
        real = (long (*)(struct uci_context *, const char *, const char *, const char *,
                         long))next_definition("rova_get_option_long");
    /* Counts the call itself, whether the result is a parsed number or def. */
    ++interposed_calls.get_option_long;
    return real(ctx, package, section, option, def);
}
