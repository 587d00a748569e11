/*
 * read_settings: print a few settings of a router's configuration with
 * librova.  Usage: read_settings [CONFIG_DIR]  (default /etc/config)
 *
 * Build against an installed librova with
 *   cc read_settings.c $(pkg-config --cflags --libs rova) -o read_settings
 */
#include <rova.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    struct uci_context *ctx = uci_init(); /* never NULL: exits if out of memory */
    if (argc > 1 && uci_set_confdir(ctx, argv[1]) != UCI_OK) {
        cli_perror(ctx, "read_settings");
        uci_cleanup(ctx);
        return 1;
    }

    /* A string read: a heap copy, or NULL when there is no such value. */
    char *address = rova_get_option(ctx, "network", "lan", "address");
    if (address == NULL) {
        fprintf(stderr, "read_settings: network.lan.address not found\n");
        uci_cleanup(ctx);
        return 1;
    }
    printf("LAN address: %s/%d\n", address,
           rova_get_option_int(ctx, "network", "lan", "prefix", 24));
    free(address);

    /* Numbers fall back to the default when the value is missing or not a
     * whole decimal number. */
    printf("LAN MTU: %d\n", rova_get_option_int(ctx, "network", "lan", "mtu", 1500));
    printf("WAN metric: %ld\n", rova_get_option_long(ctx, "network", "wan", "metric", 0));

    /* A list as an array: exactly count strings, no NULL slot at the end. */
    int count = 0;
    char **dns = rova_get_list(ctx, "network", "lan", "dns", &count);
    printf("DNS servers (%d):", count > 0 ? count : 0);
    for (int i = 0; i < count; i++) {
        printf(" %s", dns[i]);
        free(dns[i]);
    }
    free(dns);
    printf("\n");

    /* An extended path: the first section of type ssid. */
    char *ssid = rova_get_option_cfg(ctx, "wireless", "@ssid[0]", "name");
    printf("First SSID: %s\n", ssid ? ssid : "(none)");
    free(ssid);

    /* Counting takes a package: the read above loaded "wireless" into the
     * context, so libuci's lookup finds it there. */
    struct uci_package *wireless = uci_lookup_package(ctx, "wireless");
    printf("SSIDs: %d\n", rova_count_sections(wireless, "ssid"));

    uci_cleanup(ctx);
    return 0;
}
