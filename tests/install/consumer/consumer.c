/* A program outside the project, built against an installed librova:
 * reads an option of a package in a scratch configuration directory,
 * changes it (pending changes go to a separate save directory), commits,
 * and reads the committed value back in a fresh context. */
#include <rova.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char *what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

static struct uci_context *context_in(const char *confdir, const char *savedir) {
    struct uci_context *ctx = uci_init();
    if (!ctx)
        return NULL;
    if (uci_set_confdir(ctx, confdir) != UCI_OK || uci_set_savedir(ctx, savedir) != UCI_OK) {
        uci_cleanup(ctx);
        return NULL;
    }
    return ctx;
}

int main(int argc, char **argv) {
    char path[4096];
    FILE *f;
    struct uci_context *ctx;
    char *value;
    int ok;

    if (argc != 3)
        return fail("usage: consumer CONFIG_DIR SAVE_DIR");
    snprintf(path, sizeof path, "%s/net", argv[1]);
    f = fopen(path, "w");
    if (!f)
        return fail("cannot write the package file");
    fputs("config interface 'lan'\n\toption mtu '1500'\n", f);
    fclose(f);

    ctx = context_in(argv[1], argv[2]);
    if (!ctx)
        return fail("cannot set the directories");
    if (rova_get_option_int(ctx, "net", "lan", "mtu", -1) != 1500)
        return fail("wrong value read");
    if (rova_add_option_int(ctx, "net", "lan", "mtu", 1400) != 0 || rova_commit(ctx, "net") != 0)
        return fail("change or commit failed");
    uci_cleanup(ctx);

    ctx = context_in(argv[1], argv[2]);
    if (!ctx)
        return fail("cannot set the directories");
    value = rova_get_option(ctx, "net", "lan", "mtu");
    ok = value && strcmp(value, "1400") == 0;
    free(value);
    uci_cleanup(ctx);
    if (!ok)
        return fail("committed value not read back");
    puts("consumer: ok");
    return 0;
}
