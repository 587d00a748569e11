/*
 * The writer whose system calls the sweep interrupts.  It loads package
 * rlsweep from CONFDIR, adds list entry l.e='x' and saves it, sets o.v='new'
 * without saving and commits, through the engine's calls (ROAD "engine",
 * or "unsaved" to commit the entry without saving it first) or through
 * librova's (ROAD "rova").  getppid() marks where the save starts: the
 * sweep interrupts the calls after it.  Exit status: the commit's result,
 * 20 + the save's when the save fails, 40 when the setup fails.
 *
 * ROAD "revert" instead saves o.a='1', o.b='2', the entry and
 * @rule[0].n='2', then (after the marker) reverts o.a alone; its exit
 * status is the revert's result, 40 when the setup fails.
 *
 *   sweep_writer CONFDIR SAVEDIR ROAD
 */
#include <string.h>
#include <unistd.h>

#include <rova.h>
#include <uci.h>

namespace {

// The engine's calls; without SAVE the entry is committed unsaved.
int engine_road(const char *confdir, const char *savedir, bool save) {
    uci_context *ctx = uci_alloc_context();
    uci_package *p = nullptr;
    if (!ctx || uci_set_confdir(ctx, confdir) != UCI_OK ||
        uci_set_savedir(ctx, savedir) != UCI_OK || uci_load(ctx, "rlsweep", &p) != UCI_OK)
        return 40;
    uci_ptr ptr{};
    char entry[] = "rlsweep.l.e=x";
    if (uci_lookup_ptr(ctx, &ptr, entry, false) != UCI_OK || uci_add_list(ctx, &ptr) != UCI_OK)
        return 40;
    (void)getppid();
    int rc = save ? uci_save(ctx, p) : UCI_OK;
    if (rc != UCI_OK)
        return 20 + rc;
    uci_ptr set{};
    char value[] = "rlsweep.o.v=new";
    if (uci_lookup_ptr(ctx, &set, value, false) != UCI_OK || uci_set(ctx, &set) != UCI_OK)
        return 40;
    rc = uci_commit(ctx, &p, false);
    uci_free_context(ctx);
    return rc;
}

// librova's writes and commit.
int rova_road(const char *confdir, const char *savedir) {
    uci_context *ctx = uci_init();
    if (!ctx || uci_set_confdir(ctx, confdir) != UCI_OK ||
        uci_set_savedir(ctx, savedir) != UCI_OK ||
        rova_add_list_option(ctx, "rlsweep", "l", "e", "x") != UCI_OK)
        return 40;
    uci_ptr ptr{};
    char name[] = "rlsweep";
    if (uci_lookup_ptr(ctx, &ptr, name, false) != UCI_OK || !ptr.p)
        return 40;
    (void)getppid();
    int rc = uci_save(ctx, ptr.p);
    if (rc != UCI_OK)
        return 20 + rc;
    if (rova_add_option(ctx, "rlsweep", "o", "v", "new") != UCI_OK)
        return 40;
    rc = rova_commit(ctx, "rlsweep");
    uci_cleanup(ctx);
    return rc;
}

// Saves four changes, then takes back one of them.
int revert_road(const char *confdir, const char *savedir) {
    uci_context *ctx = uci_alloc_context();
    uci_package *p = nullptr;
    if (!ctx || uci_set_confdir(ctx, confdir) != UCI_OK ||
        uci_set_savedir(ctx, savedir) != UCI_OK || uci_load(ctx, "rlsweep", &p) != UCI_OK)
        return 40;
    char a[] = "rlsweep.o.a=1", b[] = "rlsweep.o.b=2", entry[] = "rlsweep.l.e=x",
         rule[] = "rlsweep.@rule[0].n=2";
    char *changes[] = {a, b, rule};
    for (char *change : changes) {
        uci_ptr ptr{};
        if (uci_lookup_ptr(ctx, &ptr, change, true) != UCI_OK || uci_set(ctx, &ptr) != UCI_OK)
            return 40;
    }
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx, &ptr, entry, false) != UCI_OK || uci_add_list(ctx, &ptr) != UCI_OK ||
        uci_save(ctx, p) != UCI_OK)
        return 40;
    (void)getppid();
    uci_ptr reverted{};
    char option[] = "rlsweep.o.a";
    if (uci_lookup_ptr(ctx, &reverted, option, false) != UCI_OK)
        return 40;
    int rc = uci_revert(ctx, &reverted);
    uci_free_context(ctx);
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return 40;
    if (strcmp(argv[3], "rova") == 0)
        return rova_road(argv[1], argv[2]);
    if (strcmp(argv[3], "revert") == 0)
        return revert_road(argv[1], argv[2]);
    return engine_road(argv[1], argv[2], strcmp(argv[3], "unsaved") != 0);
}
