/* first: read a few settings, change one and commit it.
 * Usage: first CONFIG_DIR SAVE_DIR (give it a copy: it commits into it). */
#include <rova.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: first CONFIG_DIR SAVE_DIR\n", stderr);
        return 2;
    }
    struct uci_context *ctx = uci_init(); /* exits with status 1 if out of memory */
    uci_set_confdir(ctx, argv[1]);        /* libuci's calls: default /etc/config, */
    uci_set_savedir(ctx, argv[2]);        /* /tmp/.uci, and an override directory */
    uci_set_conf2dir(ctx, "");            /* /var/run/uci, turned off here */

    char *address = rova_get_option(ctx, "network", "lan", "address");
    printf("address %s, mtu %d\n", address ? address : "(none)",
           rova_get_option_int(ctx, "network", "lan", "mtu", 1500));
    free(address);

    int count;
    char **dns = rova_get_list(ctx, "network", "lan", "dns", &count);
    for (int i = 0; i < count; i++) { /* count < 1: no array */
        printf("dns %s\n", dns[i]);
        free(dns[i]);
    }
    free(dns);

    int status = rova_add_option(ctx, "network", "lan", "mtu", "1492");
    if (status == 0)
        status = rova_commit(ctx, "network"); /* changes reach the file only here */
    if (status != 0)
        cli_perror(ctx, "first");
    else
        printf("mtu now %d\n", rova_get_option_int(ctx, "network", "lan", "mtu", 1500));
    uci_cleanup(ctx); /* drops whatever was not committed */
    return status == 0 ? 0 : 1;
}
