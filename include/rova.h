/*
 * librova: one-call reads and changes of configuration held by libuci.
 *
 * Conventions, numbered; the text of each function says only where it
 * differs from them.
 *
 * (1) Contexts.  uci_init makes one, uci_cleanup releases it, and every
 *     other call but rova_count_sections takes it first.  Calls on one
 *     context, reads included (a read may load a package into it), must
 *     be serialised by the caller; different contexts are independent.
 *
 * (2) Names.  A target is named by plain strings: package, section and
 *     option, and a value for changes.  The library borrows them for the
 *     call and keeps nothing.  NULL as the option names the section
 *     itself, NULL as the section and option the package.
 *     - package: a file in the configuration directory.  Accepted is any
 *       non-empty name of printable ASCII other than space (bytes 33 to
 *       126) without a '/' anywhere and without a leading '.'.  Anything
 *       else, NULL included, is refused (5): a name that came from outside
 *       can never make libuci read or write a file elsewhere.  Changes
 *       and commits also refuse a name whose changes libuci would lose (8).
 *     - section and option: names of existing elements are passed to
 *       libuci as they are; sets and list additions refuse names that
 *       libuci would not keep (8).
 *
 * (3) Results of reads.  Strings and arrays returned are the caller's
 *     heap copies, released with free(); they stay valid after
 *     uci_cleanup.  A read fails with NULL (a numeric read with the
 *     caller's default) when the package, section or option does not
 *     exist, when the call is refused (5) and when memory runs out.  A
 *     read of a section or option that does not exist leaves no error.
 *
 * (4) Results of changes and commits: 0 on success; 1 when the package
 *     name is refused or libuci fails to look the target up; otherwise
 *     libuci's error code.  libuci's UCI_ERR_MEM is also 1, so 1 alone
 *     does not tell which step failed.
 *
 * (5) Refused calls.  A call that librova refuses returns its failure
 *     result before any libuci call, loads nothing, prints nothing but
 *     what (7) says, and sets the context's error to UCI_ERR_INVAL, so
 *     that cli_perror(ctx, "myprog") prints "myprog: Invalid argument".
 *     With a NULL context the result is the same, no error is set and
 *     nothing is printed.
 *
 * (6) Errors.  A refused call, a failed lookup and a failed libuci
 *     operation leave their error in the context for the caller's own
 *     cli_perror.
 *
 * (7) What prints.  Besides cli_perror, whose job it is, only
 *     rova_add_option, rova_add_list_option and rova_del_list_option
 *     print, and only when libuci fails to look their target up (for
 *     example a package that cannot be loaded) or their package name is
 *     refused: the context's error through cli_perror(ctx, "rova"), one
 *     line on standard error ("rova: Invalid argument" for a refused
 *     name).  Nothing else in the library prints.
 *
 * (8) Changes.  A change is made in the context's copy of the package and
 *     lasts until the context is released, or is saved by rova_commit.  A
 *     set or list addition that libuci would not keep as it is is refused
 *     (5) with UCI_ERR_INVAL (2), and so is every change and commit of a
 *     package whose changes a real libuci loses at commit: a package name
 *     holding '.', '=', a quote, '#', ';' or a backslash, or starting with
 *     one of + - @ ^ | ~.  Refused sets and list additions: a section or
 *     option name other than letters, digits and '_'; a section type
 *     outside printable ASCII, with a blank, or holding '#', ';', a quote
 *     or a backslash (the configuration file would read it back as another
 *     type); a value holding a control byte other than tab, LF and CR.
 */
#ifndef ROVA_H
#define ROVA_H

#include <uci.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new context, using libuci's default directories.  Never NULL: when no
 * context can be allocated, the process exits with status 1, printing
 * nothing.
 */
struct uci_context *uci_init(void);

/*
 * Releases the context and every package loaded into it, saving nothing:
 * changes not committed are dropped.  Call it once per context, as the
 * last call on it.  NULL does nothing.
 */
void uci_cleanup(struct uci_context *ctx);

/*
 * Prints the context's last error on standard error as "prefix: message"
 * and a line end, in libuci's own wording: one line on the bundled engine,
 * while a real libuci may add an earlier parse error's detail and the line
 * ends of its earlier messages.  The context must be live.
 */
void cli_perror(struct uci_context *ctx, const char *prefix);

/*
 * The value as text: a string option's text; with option NULL, the
 * section's type; for a list option, its entries joined by single spaces
 * (whole, however long; "" for a list without entries).  NULL also when
 * the request names the package alone.
 */
char *rova_get_option(struct uci_context *ctx, const char *package, const char *section,
                      const char *option);

/*
 * A string option's text, resolved from the path text
 * "package.section.option", where the section may also be an extended
 * reference: "@TYPE[N]" (the Nth section of that type) or "@[N]" (the Nth
 * section), N counting from 0, negative N from the end (-1 is the last).
 * NULL also for a list option.  Also refused (5): a NULL section or
 * option, a name holding '.' or '=' (the path would name another
 * element), and a path longer than 99 characters (never cut).
 */
char *rova_get_option_cfg(struct uci_context *ctx, const char *package, const char *section,
                          const char *option);

/*
 * The text rova_get_option returns, read as a whole base-10 number:
 * leading blanks and a sign allowed, at least one digit, nothing after the
 * digits.  def wherever rova_get_option gives NULL, for any other text
 * and for a number out of range.
 */
long rova_get_option_long(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long def);

/* rova_get_option_long as an int; def also for a value outside int. */
int rova_get_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int def);

/*
 * The result of rova_get_option; a joined list takes a block of exactly
 * the joined text's size.
 */
char *rova_get_list_option(struct uci_context *ctx, const char *package, const char *section,
                           const char *option);

/*
 * A list option's entries as a heap array of *count heap strings, one per
 * entry, in list order.  The array has no NULL slot at its end: free each
 * of the *count strings, then the array.
 *
 * On failure NULL, with *count:
 * - 0: the package, section or option does not exist, the package name is
 *   refused, or the list has no entries;
 * - -1: the option is not a list, a NULL context or name (refused), or
 *   memory ran out; nothing stays allocated.
 * With count NULL: NULL, no lookup, and the context's error left as it
 * was.
 */
char **rova_get_list(struct uci_context *ctx, const char *package, const char *section,
                     const char *option, int *count);

/*
 * The number of sections of exactly this type (case-sensitive) in a
 * package already loaded into a context, for example by
 * uci_lookup_package or uci_load; valid only while its context holds it.
 * A section without a type is never counted.  0 for a NULL package or
 * type.  Takes no context, makes no lookup and sets no error.
 */
int rova_count_sections(struct uci_package *pkg, const char *type);

/*
 * Sets the option to value, creating it in an existing section when it is
 * missing; with option NULL, sets the section's type instead, creating a
 * named section when it is missing.  An empty value deletes the option or
 * section.  Among libuci's error codes: UCI_ERR_INVAL (2) for a missing
 * section when an option is named.
 */
int rova_add_option(struct uci_context *ctx, const char *package, const char *section,
                    const char *option, const char *value);

/* rova_add_option with value as decimal text, which never prints. */
int rova_add_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int value);

/* rova_add_option with value as decimal text, which never prints. */
int rova_add_option_llong(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long long value);

/*
 * Appends value to the list option, creating it when missing (a string
 * option becomes a list).  A NULL option is refused (8).
 */
int rova_add_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value);

/* Removes the entries equal to value from the list option. */
int rova_del_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value);

/*
 * Deletes the option, or with option NULL the section.  Among libuci's
 * error codes: UCI_ERR_NOTFOUND (3) for a missing section or option.
 */
int rova_delete(struct uci_context *ctx, const char *package, const char *section,
                const char *option);

/*
 * Saves the package's changes to its configuration file, merging changes
 * that other processes saved.  Other packages' changes stay pending.
 */
int rova_commit(struct uci_context *ctx, const char *package);

/*
 * rova_commit through libuci's logged commit, or through its plain commit
 * where the libuci in use has none.
 */
int rova_logged_commit(struct uci_context *ctx, const char *package);

#ifdef __cplusplus
}
#endif

#endif
