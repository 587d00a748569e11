// The change side of the C interface: each call resets the context's
// error, resolves its lookup record when the caller has not, makes the
// change through change.h and reports the outcome in ctx->err as well as
// in its result.
#include "api.h"
#include "change.h"
#include "error.h"
#include "exported.h"

using namespace engine;

namespace {

// The common frame of the record operations: reset the error, resolve the
// record unless the caller already did, run the change, report its code.
int run_change(uci_context *ctx, uci_ptr *ptr, int (*change)(uci_ptr *, bool)) {
    int begun = begin_record_call(ctx, ptr);
    if (begun != UCI_OK)
        return begun;
    int rc = change(ptr, true);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

} // namespace

UCI_EXPORTED int uci_set(uci_context *ctx, uci_ptr *ptr) {
    return run_change(ctx, ptr, change_set);
}

UCI_EXPORTED int uci_add_list(uci_context *ctx, uci_ptr *ptr) {
    return run_change(ctx, ptr, change_add_list);
}

UCI_EXPORTED int uci_del_list(uci_context *ctx, uci_ptr *ptr) {
    return run_change(ctx, ptr, change_del_list);
}

UCI_EXPORTED int uci_delete(uci_context *ctx, uci_ptr *ptr) {
    return run_change(ctx, ptr, change_delete);
}

UCI_EXPORTED int uci_rename(uci_context *ctx, uci_ptr *ptr) {
    return run_change(ctx, ptr, change_rename);
}

UCI_EXPORTED int uci_reorder_section(uci_context *ctx, uci_section *s, int pos) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!s)
        return set_error(ctx, UCI_ERR_INVAL);
    int rc = change_reorder(s, pos);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_add_section(uci_context *ctx, uci_package *p, const char *type,
                                 uci_section **res) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!p || !type || !res)
        return set_error(ctx, UCI_ERR_INVAL);
    int rc = change_add_section(p, type, res);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}
