// The change side of the C interface: each call resolves its lookup record
// when the caller has not and makes the change through change.h, in the
// frame of api.h.
#include "api.h"
#include "change.h"
#include "exported.h"

using namespace engine;

namespace {

// The work of the record operations: resolve the record unless the caller
// already did, then run the change.
int change_record(uci_context *ctx, uci_ptr *ptr, int (*change)(uci_ptr *, bool)) {
    int rc = resolve_record(ctx, ptr);
    return rc == UCI_OK ? change(ptr, true) : rc;
}

int reorder(uci_section *s, int pos) {
    return s ? change_reorder(s, pos) : UCI_ERR_INVAL;
}

int add_section(uci_package *p, const char *type, uci_section **res) {
    return p && type && res ? change_add_section(p, type, res) : UCI_ERR_INVAL;
}

} // namespace

UCI_EXPORTED int uci_set(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return change_record(ctx, ptr, change_set); });
}

UCI_EXPORTED int uci_add_list(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return change_record(ctx, ptr, change_add_list); });
}

UCI_EXPORTED int uci_del_list(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return change_record(ctx, ptr, change_del_list); });
}

UCI_EXPORTED int uci_delete(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return change_record(ctx, ptr, change_delete); });
}

UCI_EXPORTED int uci_rename(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return change_record(ctx, ptr, change_rename); });
}

UCI_EXPORTED int uci_reorder_section(uci_context *ctx, uci_section *s, int pos) {
    return api_call(ctx, [&] { return reorder(s, pos); });
}

UCI_EXPORTED int uci_add_section(uci_context *ctx, uci_package *p, const char *type,
                                 uci_section **res) {
    return api_call(ctx, [&] { return add_section(p, type, res); });
}
