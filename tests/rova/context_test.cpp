// uci_init, uci_cleanup and cli_perror.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "output.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Follows a context from uci_init to uci_cleanup and checks the error that calls leave in it for
// cli_perror. The fixture only installs a package; each test makes its own context, so it decides
// what is counted before and after. The case where uci_init gets no memory ends the process, so it
// runs in a forked child whose status and output the parent inspects. The error tests first plant
// a known error with a failing read, then check whether the next call replaces it or leaves it
// alone.
class ContextLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
    }

    Sandbox sandbox;
};

TEST_F(ContextLifecycle, InitAndCleanupLoadAndSaveNothing) {
    const std::string before = sandbox.read("rova_net");
    Output out = capture_output([&] {
        uci_context *ctx = uci_init();
        // A failed ASSERT returns from the lambda only; the checks after the capture still run.
        ASSERT_NE(ctx, nullptr);
        EXPECT_TRUE(uci_list_empty(&ctx->root));
        uci_cleanup(ctx);
    });
    EXPECT_TRUE(out.empty()) << out.err;
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    EXPECT_EQ(interposed_calls.commit + interposed_calls.logged_commit, 0);
    EXPECT_EQ(sandbox.read("rova_net"), before);
}

// Runs uci_init in a child whose context allocation fails; its exit status
// and everything it wrote to standard output and standard error.
struct ChildResult {
    int status;
    std::string output;
};

// The child sends both output streams to output_path, and the parent reads that file once the
// child has ended. Statuses 90 and 91 mark a failed redirection and a uci_init that returned, so
// neither can be taken for the expected 1.
ChildResult init_without_memory(const std::string &output_path) {
    // Text still buffered at the fork would be copied into the child, and an exit there that
    // flushes stdio would write it to the output file as if uci_init had printed it.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(90);
        // Set after the fork, so it changes the child's copy of the flag and the parent's
        // allocations go on working.
        fail_alloc_context(true);
        uci_init();
        // Ends the child without running the exit handlers or flushing the buffers it inherited
        // from the test process.
        _exit(91); // uci_init returned
    }
    ChildResult result{-1, {}};
    // ADD_FAILURE is used because an ASSERT cannot appear in a function that returns a value. The
    // status keeps its -1 if the fork fails.
    if (pid < 0 || waitpid(pid, &result.status, 0) != pid)
        ADD_FAILURE() << "cannot run the child";
    FILE *f = fopen(output_path.c_str(), "r");
    if (f) {
        // An int, so that EOF stays distinct from a byte of value 255.
        int c;
        while ((c = fgetc(f)) != EOF)
            result.output += static_cast<char>(c);
        fclose(f);
    }
    return result;
}

TEST_F(ContextLifecycle, CleanupReleasesItsContextOnceAndNullNever) {
    uci_context *ctx = uci_init();
    // Reset after uci_init, so that the counts below belong to the cleanups alone.
    interposed_reset();
    uci_cleanup(ctx);
    EXPECT_EQ(interposed_calls.free_context, 1);
    // Not every libuci's uci_free_context takes NULL.
    Output out = capture_output([] { uci_cleanup(nullptr); });
    EXPECT_TRUE(out.empty()) << out.err;
    // Still 1: the cleanup of a null context returned without reaching uci_free_context.
    EXPECT_EQ(interposed_calls.free_context, 1);
}

TEST_F(ContextLifecycle, NoContextEndsTheProcessWithStatusOneAndNoMessage) {
    ChildResult child = init_without_memory(sandbox.root() + "/child-output");
    // Tells an exit from a death by signal; WEXITSTATUS has a meaning only after an exit.
    ASSERT_TRUE(WIFEXITED(child.status)) << "status " << child.status;
    EXPECT_EQ(WEXITSTATUS(child.status), 1);
    EXPECT_EQ(child.output, "");
}

TEST_F(ContextLifecycle, CliPerrorPrintsTheLastErrorAfterTheCallersPrefix) {
    Context ctx = sandbox.open();
    // A read fails silently and leaves its error in the context.
    Output read = capture_output([&] {
        EXPECT_EQ(take(rova_get_option(ctx.get(), "rova_absent", "s", "o")), std::nullopt);
    });
    EXPECT_TRUE(read.empty()) << read.err;

    // With the empty prefix the starts-with check below holds for any text, so that case rests on
    // the comparison with libuci's own output.
    const char *prefixes[] = {"mine", "rova", ""};
    for (const char *prefix : prefixes) {
        SCOPED_TRACE(std::string("prefix '") + prefix + "'");
        interposed_reset();
        Output ours = capture_output([&] { cli_perror(ctx.get(), prefix); });
        // Printing leaves the error in the context, so a second print of the same error can serve
        // as the expected text.
        Output libucis = capture_output([&] { uci_perror(ctx.get(), prefix); });
        // libuci's own wording and layout, with nothing added.
        EXPECT_EQ(message_text(ours.err), message_text(libucis.err));
        EXPECT_NE(ours.err.find("Entry not found"), std::string::npos) << ours.err;
        EXPECT_EQ(ours.err.rfind(prefix, 0), 0u) << ours.err;
        EXPECT_EQ(ours.out, "");
        // One call made through cli_perror and one made directly by the test.
        EXPECT_EQ(interposed_calls.perror, 2);
        EXPECT_EQ(interposed_record.perror_ctx, ctx.get());
        EXPECT_STREQ(interposed_record.perror_prefix, prefix);
    }
}

// The failed write prints at once and also leaves its error behind. Printing that error again with
// the prefix "rova" must give the same text.
TEST_F(ContextLifecycle, AWritersMessageIsTheContextsErrorAfterRova) {
    Context ctx = sandbox.open();
    Output printed = capture_output(
        [&] { EXPECT_EQ(rova_add_option(ctx.get(), "rova_absent", "s", "o", "v"), 1); });
    Output again = capture_output([&] { uci_perror(ctx.get(), "rova"); });
    EXPECT_EQ(message_text(printed.err), message_text(again.err));
    EXPECT_EQ(printed.err.rfind("rova: ", 0), 0u) << printed.err;
}

// Calls that librova refuses before any libuci call, one of each kind.
struct Refusal {
    const char *what;
    std::function<void(uci_context *)> call;
};

const Refusal refusals[] = {
    {"a read of a path", [](uci_context *c) { free(rova_get_option(c, "../x", "s", "o")); }},
    {"a commit of a path", [](uci_context *c) { rova_commit(c, "/etc/x"); }},
    {"a write of an invalid option name",
     [](uci_context *c) { rova_add_option(c, "rova_net", "lan", "bad-opt", "v"); }},
    {"a section type that reads back as another",
     [](uci_context *c) { rova_add_option(c, "rova_net", "lan", nullptr, "a#b"); }},
    {"a list entry without an option name",
     [](uci_context *c) { rova_add_list_option(c, "rova_net", "lan", nullptr, "v"); }},
    {"a path naming a value",
     [](uci_context *c) { free(rova_get_option_cfg(c, "rova_net", "lan", "mtu=1")); }},
    {"a path with a dot in a name",
     [](uci_context *c) { free(rova_get_option_cfg(c, "rova_net", "lan.x", "mtu")); }},
    {"a path without an option",
     [](uci_context *c) { free(rova_get_option_cfg(c, "rova_net", "lan", nullptr)); }},
    {"a path longer than 99 characters",
     [](uci_context *c) {
         // The option alone has 100 characters, so the path is over the limit before the package
         // and section are added. The temporary string lives until the end of the full expression,
         // which covers the call.
         free(rova_get_option_cfg(c, "rova_net", "lan", std::string(100, 'o').c_str()));
     }},
    {"a list read without an option",
     [](uci_context *c) {
         // A real count is passed so that the missing option is the reason for the refusal; a null
         // count is treated differently, as a later test shows.
         int count = 0;
         rova_get_list(c, "rova_net", "lan", nullptr, &count);
     }},
    {"a change to a package whose changes libuci would lose",
     [](uci_context *c) { rova_delete(c, "rova.net", "lan", nullptr); }},
    {"a commit of a package whose changes libuci would lose",
     [](uci_context *c) { rova_commit(c, "+rova_net"); }},
};

TEST_F(ContextLifecycle, ARefusedCallLeavesAnInvalidArgumentForCliPerror) {
    Context ctx = sandbox.open();
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        // An earlier error, which the refusal replaces.
        free(rova_get_option(ctx.get(), "rova_absent", "s", "o"));
        // Makes sure that the old error is in place. The UCI_ERR_INVAL expected after the call
        // must then come from the refusal and cannot be left over from the previous case, since
        // all cases share one context.
        ASSERT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
        Output call = capture_output([&] { r.call(ctx.get()); });
        EXPECT_TRUE(call.empty()) << call.err;
        EXPECT_EQ(ctx.get()->err, UCI_ERR_INVAL);
        Output printed = capture_output([&] { cli_perror(ctx.get(), "myprog"); });
        EXPECT_EQ(message_text(printed.err).rfind("myprog: Invalid argument", 0), 0u)
            << printed.err;
    }
    // Without a context there is no error to set; the calls still return.
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(std::string(r.what) + " without a context");
        r.call(nullptr);
    }
}

// Unlike the refusals above, a null count makes the read return null without setting an error. The
// planted UCI_ERR_NOTFOUND must still be there afterwards.
TEST_F(ContextLifecycle, AListReadWithoutACountLeavesTheContextsError) {
    Context ctx = sandbox.open();
    free(rova_get_option(ctx.get(), "rova_absent", "s", "o"));
    ASSERT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
    // Drops the lookup made by the planting read, so the 0 below speaks for the list read alone.
    interposed_reset();
    Output out = capture_output(
        [&] { EXPECT_EQ(rova_get_list(ctx.get(), "rova_net", "lan", "dns", nullptr), nullptr); });
    EXPECT_TRUE(out.empty()) << out.err;
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
    EXPECT_EQ(ctx.get()->err, UCI_ERR_NOTFOUND);
    EXPECT_EQ(rova_get_list(nullptr, "rova_net", "lan", "dns", nullptr), nullptr);
}

} // namespace
} // namespace rova_test
