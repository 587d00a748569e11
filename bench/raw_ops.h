// The work of each librova entry point written out by hand against the raw
// libuci interface: a lookup record filled in, uci_lookup_ptr, then the value
// copied out or the change made.  The benchmarks compare librova with these.
#ifndef BENCH_RAW_OPS_H
#define BENCH_RAW_OPS_H

#include <uci.h>

namespace raw {

uci_context *init();
void cleanup(uci_context *ctx);

char *get_option(uci_context *ctx, const char *package, const char *section, const char *option);
char *get_option_cfg(uci_context *ctx, const char *package, const char *section,
                     const char *option);
long get_option_long(uci_context *ctx, const char *package, const char *section, const char *option,
                     long def);
int get_option_int(uci_context *ctx, const char *package, const char *section, const char *option,
                   int def);
// What a caller would write when it only wants the number: strtol on the
// engine's own text, no copy.
long get_option_long_in_place(uci_context *ctx, const char *package, const char *section,
                              const char *option, long def);
int get_option_int_in_place(uci_context *ctx, const char *package, const char *section,
                            const char *option, int def);
char *get_list_option(uci_context *ctx, const char *package, const char *section,
                      const char *option);
char **get_list(uci_context *ctx, const char *package, const char *section, const char *option,
                int *count);
int count_sections(uci_package *pkg, const char *type);

int set_option(uci_context *ctx, const char *package, const char *section, const char *option,
               const char *value);
int set_option_int(uci_context *ctx, const char *package, const char *section, const char *option,
                   int value);
int set_option_llong(uci_context *ctx, const char *package, const char *section, const char *option,
                     long long value);
int add_list(uci_context *ctx, const char *package, const char *section, const char *option,
             const char *value);
int del_list(uci_context *ctx, const char *package, const char *section, const char *option,
             const char *value);
int remove(uci_context *ctx, const char *package, const char *section, const char *option);
int commit(uci_context *ctx, const char *package);
int logged_commit(uci_context *ctx, const char *package);

} // namespace raw

#endif
