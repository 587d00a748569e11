/*
 * librova: one-call reads and changes of configuration held by libuci.
 *
 * Every function that names a target takes plain strings (package,
 * section, option, value).  Strings and arrays returned are the caller's
 * heap copies, released with free().  Calls on one context must be
 * serialised by the caller; different contexts are independent.
 */
#ifndef ROVA_H
#define ROVA_H

#include <uci.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Context: created once, passed to every call, released once. */
struct uci_context *uci_init(void);
void uci_cleanup(struct uci_context *ctx);
void cli_perror(struct uci_context *ctx, const char *prefix);

/* Reads: a heap copy of the value, or NULL. */
char *rova_get_option(struct uci_context *ctx, const char *package, const char *section,
                      const char *option);
char *rova_get_option_cfg(struct uci_context *ctx, const char *package, const char *section,
                          const char *option);
long rova_get_option_long(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long def);
int rova_get_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int def);
char *rova_get_list_option(struct uci_context *ctx, const char *package, const char *section,
                           const char *option);
char **rova_get_list(struct uci_context *ctx, const char *package, const char *section,
                     const char *option, int *count);
int rova_count_sections(struct uci_package *pkg, const char *type);

/* Changes: 0 on success, 1 when the lookup fails, else libuci's code. */
int rova_add_option(struct uci_context *ctx, const char *package, const char *section,
                    const char *option, const char *value);
int rova_add_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int value);
int rova_add_option_llong(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long long value);
int rova_add_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value);
int rova_del_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value);
int rova_delete(struct uci_context *ctx, const char *package, const char *section,
                const char *option);
int rova_commit(struct uci_context *ctx, const char *package);
int rova_logged_commit(struct uci_context *ctx, const char *package);

#ifdef __cplusplus
}
#endif

#endif
