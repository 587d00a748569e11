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

// The context's error after "rova", where there is a context to hold one.
void report_failure(struct uci_context *ctx, on_failed_lookup report) {
    if (report == on_failed_lookup::print_error && ctx)
        cli_perror(ctx, rova::message_prefix);
}

// The result of a change or commit refused for its package before any
// libuci call, its error recorded in the context; 0 when the package may
// be changed.  A name that is not a package name returns 1, as a package
// that cannot be loaded does; a package whose changes libuci would lose at
// commit returns UCI_ERR_INVAL.
int refused_package(struct uci_context *ctx, const char *package) {
    if (!rova::is_package_name(package)) {
        rova::refuse(ctx);
        return 1;
    }
    if (!rova::keeps_changes(package)) {
        rova::refuse(ctx);
        return UCI_ERR_INVAL;
    }
    return 0;
}

// Resolves the request and hands the record to the operation.  A refused
// package and a change that libuci would not keep (UCI_ERR_INVAL) are
// refused before anything reaches libuci, so not even the package is
// loaded; a refused package is reported as a failed lookup is.  A failed
// lookup returns 1.
int change(struct uci_context *ctx, const request &req, change_operation operation,
           on_failed_lookup report, change_kind kind) {
    // Checked once here, not again by the lookup: every change pays for it.
    if (int refused = refused_package(ctx, req.package)) {
        report_failure(ctx, report);
        return refused;
    }
    if (!rova::is_storable(req, kind)) {
        rova::refuse(ctx);
        return UCI_ERR_INVAL;
    }
    struct uci_ptr ptr;
    // An incomplete lookup still reaches the operation: libuci decides.
    if (rova::resolve(ctx, ptr, req) == lookup_outcome::failed) {
        report_failure(ctx, report);
        return 1;
    }
    return operation(ctx, &ptr);
}

int set(struct uci_context *ctx, const request &req, on_failed_lookup report) {
    return change(ctx, req, uci_set, report, change_kind::set);
}

int commit(struct uci_context *ctx, const char *package, commit_operation operation) {
    if (int refused = refused_package(ctx, package))
        return refused;
    struct uci_ptr ptr;
    if (rova::resolve(ctx, ptr, request{package, nullptr, nullptr, nullptr}) ==
        lookup_outcome::failed)
        return 1;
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
