// Revert: the changes to a package, section or option taken back from the
// delta file and from memory, and the package loaded again.
#include "revert.h"

#include <stdlib.h>
#include <string.h>

#include "delta.h"
#include "store.h"
#include "tree.h"

namespace engine {

int revert_record(uci_context *ctx, uci_ptr *ptr) {
    uci_package *p = ptr->p;
    if (!p || !p->has_delta)
        return UCI_ERR_INVAL;
    // The names must outlive the package, which is freed and loaded again.
    const char *section = ptr->s ? ptr->s->e.name : ptr->section;
    const char *option = ptr->o ? ptr->o->e.name : ptr->option;
    char *name = strdup(p->e.name);
    char *section_copy = section ? strdup(section) : nullptr;
    char *option_copy = section && option ? strdup(option) : nullptr;
    int rc = UCI_OK;
    if (!name || (section && !section_copy) || (section && option && !option_copy))
        rc = UCI_ERR_MEM;
    // The save directory holds the config file itself: nothing to rewrite.
    if (rc == UCI_OK && is_config_file(ctx, p, ctx->savedir))
        rc = UCI_ERR_IO;
    if (rc == UCI_OK)
        rc = save_pending(ctx, p);
    if (rc == UCI_OK)
        rc = filter_delta_file(ctx, p, section_copy, option_copy);
    if (rc == UCI_OK) {
        // Record fields that pointed into the freed tree must not dangle.
        if (ptr->s && ptr->section == ptr->s->e.name)
            ptr->section = nullptr;
        if (ptr->o && ptr->option == ptr->o->e.name)
            ptr->option = nullptr;
        package_free(p);
        ptr->p = nullptr;
        ptr->s = nullptr;
        ptr->o = nullptr;
        ptr->last = nullptr;
        uci_package *loaded = nullptr;
        rc = load_package(ctx, name, &loaded);
        if (rc == UCI_OK) {
            ptr->p = loaded;
            ptr->last = &loaded->e;
        }
    }
    free(name);
    free(section_copy);
    free(option_copy);
    return rc;
}

} // namespace engine
