// Revert: the changes to a package, section or option taken back from the
// delta file and from memory, and the package loaded again.
#include "revert.h"

#include <string.h>

#include "delta_file.h"
#include "delta_save.h"
#include "store.h"
#include "tree.h"
#include "util/holders.h"

namespace engine {

int revert_record(uci_context *ctx, uci_ptr *ptr) {
    uci_package *p = ptr->p;
    if (!p || !p->has_delta)
        return UCI_ERR_INVAL;
    // The names must outlive the package, which is freed and loaded again.
    const char *section = ptr->s ? ptr->s->e.name : ptr->section;
    const char *option = ptr->o ? ptr->o->e.name : ptr->option;
    heap_holder<char> name(strdup(p->e.name));
    heap_holder<char> section_copy(section ? strdup(section) : nullptr);
    heap_holder<char> option_copy(section && option ? strdup(option) : nullptr);
    if (!name.held || (section && !section_copy.held) || (section && option && !option_copy.held))
        return UCI_ERR_MEM;
    // The save directory holds the config file itself: nothing to rewrite.
    if (is_config_file(ctx, p, ctx->savedir))
        return UCI_ERR_IO;
    int rc = save_pending(ctx, p);
    if (rc == UCI_OK)
        rc = filter_delta_file(ctx, p, section_copy.held, option_copy.held);
    if (rc != UCI_OK)
        return rc;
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
    rc = load_package(ctx, name.held, &loaded);
    if (rc != UCI_OK)
        return rc;
    ptr->p = loaded;
    ptr->last = &loaded->e;
    return UCI_OK;
}

} // namespace engine
