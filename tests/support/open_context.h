// The one way a test or harness opens a libuci context: pointed at a
// configuration and a save directory (the latter made when missing), with
// no secondary configuration directory, so that nothing outside the test's
// own directories is read.  Header only: the program links the libuci it
// tests, the bundled engine or another.
#ifndef ROVA_TEST_SUPPORT_OPEN_CONTEXT_H
#define ROVA_TEST_SUPPORT_OPEN_CONTEXT_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <uci.h>

namespace test_support {

// Never NULL: the program aborts, saying why, when the context cannot be
// made or pointed at the directories.
inline uci_context *open_context(const std::string &confdir, const std::string &savedir) {
    mkdir(savedir.c_str(), 0700);
    uci_context *ctx = uci_alloc_context();
    if (!ctx || uci_set_confdir(ctx, confdir.c_str()) != UCI_OK ||
        uci_set_savedir(ctx, savedir.c_str()) != UCI_OK ||
        uci_set_conf2dir(ctx, nullptr) != UCI_OK) {
        fprintf(stderr, "cannot make a context for %s\n", confdir.c_str());
        abort();
    }
    return ctx;
}

} // namespace test_support

#endif
