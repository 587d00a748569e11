/*
 * The writer whose system calls the sweep interrupts.  It loads package
 * rlsweep from CONFDIR, adds list entry l.e='x' and saves it, sets o.v='new'
 * without saving and commits.  getppid() marks where the save starts: the
 * sweep interrupts the calls after it.  Exit status: the commit's result,
 * 20 + the save's when the save fails, 40 when the setup fails.
 *
 *   sweep_writer CONFDIR SAVEDIR
 */
#include <unistd.h>

#include <uci.h>

int main(int argc, char **argv) {
    if (argc != 3)
        return 40;
    uci_context *ctx = uci_alloc_context();
    uci_package *p = nullptr;
    if (!ctx || uci_set_confdir(ctx, argv[1]) != UCI_OK ||
        uci_set_savedir(ctx, argv[2]) != UCI_OK || uci_load(ctx, "rlsweep", &p) != UCI_OK)
        return 40;
    uci_ptr ptr{};
    char entry[] = "rlsweep.l.e=x";
    if (uci_lookup_ptr(ctx, &ptr, entry, false) != UCI_OK || uci_add_list(ctx, &ptr) != UCI_OK)
        return 40;
    (void)getppid();
    int rc = uci_save(ctx, p);
    if (rc != UCI_OK)
        return 20 + rc;
    uci_ptr set{};
    char value[] = "rlsweep.o.v=new";
    if (uci_lookup_ptr(ctx, &set, value, false) != UCI_OK || uci_set(ctx, &set) != UCI_OK)
        return 40;
    return uci_commit(ctx, &p, false);
}
