/*
 * Delta replay: the input is a package's saved changes (save/net), then,
 * after a 0x1e, the changes of an extra directory on the search path, then,
 * after another, the config file itself (a small default otherwise).  The
 * package is loaded, committed and loaded again: every step must leave it
 * whole, a commit that empties the saved changes must leave in memory what
 * a load gives, and the extra directory's changes stay out of the file.
 */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "files.h"
#include "support.h"

namespace {

const char kNet[] = "config iface 'lan'\n"
                    "\toption proto 'static'\n"
                    "\tlist dns 'a'\n"
                    "\n"
                    "config iface\n"
                    "\toption proto 'dhcp'\n";

std::string overlay_dir() {
    return fuzz::scratch() + "/overlay";
}

uci_context *context_with_overlay() {
    uci_context *ctx = fuzz::open_context();
    if (uci_add_delta_path(ctx, overlay_dir().c_str()) != UCI_OK)
        abort();
    return ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz::split(
        std::string(reinterpret_cast<const char *>(data), size), fuzz::kRecordSeparator);
    fuzz::reset_files({{"net", parts.size() > 2 ? parts[2] : std::string(kNet)}});
    test_support::remove_tree(overlay_dir());
    mkdir(overlay_dir().c_str(), 0700);
    reliab::write_file_or_abort(fuzz::savedir() + "/net", parts[0]);
    if (parts.size() > 1)
        reliab::write_file_or_abort(overlay_dir() + "/net", parts[1]);
    std::string overlay_before = test_support::read_file(overlay_dir() + "/net");

    uci_context *ctx = context_with_overlay();
    uci_package *p = nullptr;
    if (uci_load(ctx, "net", &p) == UCI_OK) {
        fuzz::check_loaded(ctx);
        std::string file_before = test_support::read_file(fuzz::confdir() + "/net");
        int rc = uci_commit(ctx, &p, false);
        fuzz::check_files("net");
        if (rc == UCI_OK) {
            fuzz::check_loaded(ctx);
            // Saved changes that did not apply to the file (they need a
            // section only the extra directory makes) stay in the save
            // directory when nothing applied, and only a load applies them.
            if (test_support::read_file(fuzz::savedir() + "/net").empty())
                fuzz::check_same_as_disk(ctx, p, context_with_overlay);
            if (test_support::read_file(overlay_dir() + "/net") != overlay_before)
                fuzz::fault("commit changed the extra directory's changes", overlay_before);
        } else if (test_support::read_file(fuzz::confdir() + "/net") != file_before) {
            fuzz::fault("failed commit changed the config file", std::to_string(rc));
        }
    }
    uci_free_context(ctx);
    return 0;
}
