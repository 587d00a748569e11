// The saving side of the C interface: save, revert and commit, each its
// work through the inner layers in the frame of api.h.
#include "api.h"
#include "commit.h"
#include "delta_save.h"
#include "exported.h"
#include "revert.h"
#include "util/system_log.h"

using namespace engine;

int engine::run_commit(uci_context *ctx, uci_package **package, bool overwrite, bool logged) {
    if (!package || !*package || !(*package)->backend)
        return UCI_ERR_INVAL;
    int changes = 0;
    int rc = commit_package(ctx, package, overwrite, &changes);
    if (rc == UCI_OK && logged)
        log_commit((*package)->e.name, (*package)->path, changes);
    return rc;
}

namespace {

// A package without deltas saves by committing.
int save(uci_context *ctx, uci_package *p) {
    if (!p)
        return UCI_ERR_INVAL;
    return p->has_delta ? save_pending(ctx, p) : run_commit(ctx, &p, false, false);
}

int revert(uci_context *ctx, uci_ptr *ptr) {
    int rc = resolve_record(ctx, ptr);
    return rc == UCI_OK ? revert_record(ctx, ptr) : rc;
}

} // namespace

UCI_EXPORTED int uci_save(uci_context *ctx, uci_package *p) {
    return api_call(ctx, [&] { return save(ctx, p); });
}

UCI_EXPORTED int uci_revert(uci_context *ctx, uci_ptr *ptr) {
    return api_call(ctx, [&] { return revert(ctx, ptr); });
}

UCI_EXPORTED int uci_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return api_call(ctx, [&] { return run_commit(ctx, package, overwrite, false); });
}

UCI_EXPORTED int uci_logged_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return api_call(ctx, [&] { return run_commit(ctx, package, overwrite, true); });
}
