// Changes: option writes, list edits, deletion and commits.
#include <stdio.h>

#include "internal.h"

// Not every libuci has a logged commit: a weak reference, resolved when
// the library is loaded, is NULL where the libuci in use lacks it.
extern "C" int uci_logged_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite)
    __attribute__((weak));

using rova::change_kind;
using rova::lookup_outcome;
using rova::request;

namespace {

using change_operation = int (*)(struct uci_context *, struct uci_ptr *);
using commit_operation = int (*)(struct uci_context *, struct uci_package **, bool);

enum class on_failed_lookup { stay_silent, print_error };

// Resolves the request and hands the record to the operation.  A request
// that is not a package name returns 1 and a change that libuci would not
// keep returns UCI_ERR_INVAL, both refused before anything reaches libuci,
// so not even the package is loaded.  A failed lookup returns 1.
int change(struct uci_context *ctx, const request &req, change_operation operation,
           on_failed_lookup report, change_kind kind) {
    // Checked once here, not again by the lookup: every change pays for it.
    if (!rova::is_package_name(req.package)) {
        rova::refuse(ctx);
        return 1;
    }
    if (!rova::is_storable(req, kind)) {
        rova::refuse(ctx);
        return UCI_ERR_INVAL;
    }
    struct uci_ptr ptr;
    // An incomplete lookup still reaches the operation: libuci decides.
    if (rova::resolve(ctx, ptr, req) == lookup_outcome::failed) {
        if (report == on_failed_lookup::print_error)
            cli_perror(ctx, rova::message_prefix);
        return 1;
    }
    return operation(ctx, &ptr);
}

int set(struct uci_context *ctx, const request &req, on_failed_lookup report) {
    return change(ctx, req, uci_set, report, change_kind::set);
}

int commit(struct uci_context *ctx, const char *package, commit_operation operation) {
    struct uci_ptr ptr;
    switch (rova::lookup(ctx, ptr, request{package, nullptr, nullptr, nullptr})) {
    case lookup_outcome::refused:
    case lookup_outcome::failed:
        return 1;
    case lookup_outcome::incomplete:
    case lookup_outcome::complete:
        break;
    }
    return operation(ctx, &ptr.p, false);
}

} // namespace

extern "C" {

int rova_add_option(struct uci_context *ctx, const char *package, const char *section,
                    const char *option, const char *value) {
    return set(ctx, request{package, section, option, value}, on_failed_lookup::print_error);
}

int rova_add_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int value) {
    char text[16] = {};
    snprintf(text, sizeof text, "%d", value);
    return set(ctx, request{package, section, option, text}, on_failed_lookup::stay_silent);
}

int rova_add_option_llong(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long long value) {
    char text[32] = {};
    snprintf(text, sizeof text, "%lld", value);
    return set(ctx, request{package, section, option, text}, on_failed_lookup::stay_silent);
}

int rova_add_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value) {
    return change(ctx, request{package, section, option, value}, uci_add_list,
                  on_failed_lookup::print_error, change_kind::list_add);
}

int rova_del_list_option(struct uci_context *ctx, const char *package, const char *section,
                         const char *option, const char *value) {
    return change(ctx, request{package, section, option, value}, uci_del_list,
                  on_failed_lookup::print_error, change_kind::removal);
}

int rova_delete(struct uci_context *ctx, const char *package, const char *section,
                const char *option) {
    return change(ctx, request{package, section, option, nullptr}, uci_delete,
                  on_failed_lookup::stay_silent, change_kind::removal);
}

int rova_commit(struct uci_context *ctx, const char *package) {
    return commit(ctx, package, uci_commit);
}

int rova_logged_commit(struct uci_context *ctx, const char *package) {
    return commit(ctx, package, uci_logged_commit ? uci_logged_commit : uci_commit);
}

} // extern "C"
