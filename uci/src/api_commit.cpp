// The saving side of the C interface: save, revert and commit.  Each call
// resets the context's error, works through the inner layers and reports
// the outcome in ctx->err as well as in its result.
#include "api.h"
#include "commit.h"
#include "delta_save.h"
#include "error.h"
#include "exported.h"
#include "revert.h"
#include "util/system_log.h"

using namespace engine;

int engine::commit_call(uci_context *ctx, uci_package **package, bool overwrite, bool logged) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!package || !*package || !(*package)->backend)
        return set_error(ctx, UCI_ERR_INVAL);
    int changes = 0;
    int rc = commit_package(ctx, package, overwrite, &changes);
    if (rc != UCI_OK)
        return set_error(ctx, rc);
    clear_error(ctx);
    if (logged)
        log_commit((*package)->e.name, (*package)->path, changes);
    return UCI_OK;
}

UCI_EXPORTED int uci_save(uci_context *ctx, uci_package *p) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!p)
        return set_error(ctx, UCI_ERR_INVAL);
    if (!p->has_delta)
        return commit_call(ctx, &p, false, false);
    int rc = save_pending(ctx, p);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_revert(uci_context *ctx, uci_ptr *ptr) {
    int begun = begin_record_call(ctx, ptr);
    if (begun != UCI_OK)
        return begun;
    int rc = revert_record(ctx, ptr);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return commit_call(ctx, package, overwrite, false);
}

UCI_EXPORTED int uci_logged_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return commit_call(ctx, package, overwrite, true);
}
