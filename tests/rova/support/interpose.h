/*
 * Functions of libuci and of librova interposed by the test program, and
 * the C library's allocation functions through the allocator replacement
 * (alloc_core.h): the test's definitions come first in the lookup order, so
 * librova's calls reach them and are counted, recorded or made to fail
 * before they are passed on to the real function.  A libuci reaches them
 * too when it calls its own exported functions; the libuci functions count
 * and record only calls made from librova (or from the test program), told
 * apart by the caller's return address.
 */
#ifndef ROVA_TEST_INTERPOSE_H
#define ROVA_TEST_INTERPOSE_H

#include <stdbool.h>
#include <stddef.h>

#include <uci.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls that librova (or the test program) made to the interposed
 * functions; those a libuci makes to its own exported functions are left
 * out. */
struct interposed_calls {
    int free_context;
    int lookup_ptr;
    int set;
    int add_list;
    int del_list;
    int delete_;
    int commit;
    int logged_commit;
    int perror;
    int cli_perror;
    int get_option;
    int get_option_long;
};
extern struct interposed_calls interposed_calls;

/* What the latest such calls received and returned. */
struct interposed_record {
    int change_result;                 /* of the latest set, add_list, del_list or delete */
    struct uci_context *commit_ctx;    /* of the latest uci_commit or uci_logged_commit */
    struct uci_package *commit_handle; /* *p when it was called */
    char commit_package[64];           /* name of *p when it was called */
    bool commit_overwrite;
    int commit_result;
    struct uci_context *perror_ctx;
    char perror_prefix[32];
    char cli_perror_prefix[32];
};
extern struct interposed_record interposed_record;

void interposed_reset(void);

/*
 * Allocation failures.  Only calls made by librova (or by the test
 * program itself) count, never libuci's: the nth such call of calloc or
 * strdup after arming returns NULL.  0 disarms.
 */
void fail_calloc_call(int nth);
void fail_strdup_call(int nth);
/* uci_alloc_context returns NULL while this is set. */
void fail_alloc_context(bool fail);

/*
 * While the ledger is open, every block that calloc or strdup hand to
 * librova is recorded until it is freed.
 */
void ledger_open(void);
void ledger_close(void);
size_t ledger_live_blocks(void);
/* The size asked for a live block, 0 for a block the ledger does not hold. */
size_t ledger_block_size(const void *block);

#ifdef __cplusplus
}
#endif

#endif
