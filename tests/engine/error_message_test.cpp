// Error messages describe the current error only: nothing carries over
// from earlier calls or other contexts, and uci_perror prints exactly one
// line per call however often it runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// Everything written to standard error while BODY runs.
template <typename F> std::string capture_stderr(F body) {
    // Text already buffered in stderr goes out to the real one first, or it would land in the
    // temporary file and count as BODY's output.
    fflush(stderr);
    FILE *tmp = tmpfile();
    if (!tmp)
        abort();
    // The swap is made on descriptor 2, not on the stream, so writes from library code are caught
    // as well. The copy in SAVED is what brings the real standard error back.
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    body();
    // Flushed again before the descriptor goes back, so that nothing BODY wrote is left to appear
    // on the real standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    // After dup2 both descriptors share one file offset, which BODY's writes left at the end.
    // Without the rewind the loop below would read nothing.
    rewind(tmp);
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, tmp)) > 0;)
        out.append(buf, n);
    fclose(tmp);
    return out;
}

// Must stay even: the printing test below checks its output in blocks made by two iterations each,
// 10000 / 2 = 5000 blocks.
constexpr int kCalls = 10000;

TEST(ErrorMessages, ManyFailingCallsGiveIdenticalOneLineStrings) {
    Sandbox box;
    uci_context *ctx = box.context();
    // Mismatches are counted and checked once after the loop, so a broken message gives one
    // failure instead of up to 10000.
    int differing = 0;
    std::string printed = capture_stderr([&] {
        for (int i = 0; i < kCalls; i++) {
            uci_package *p = nullptr;
            uci_load(ctx, "missing", &p);
            uci_perror(ctx, nullptr); // must not feed later strings
            differing += error_string(ctx, "x") != "x: Entry not found";
        }
    });
    EXPECT_EQ(differing, 0);
    std::string expected;
    for (int i = 0; i < kCalls; i++)
        expected += "Entry not found\n";
    // Compared as a bool so that a failure prints a size, not two strings of 10000 * 16 = 160000
    // bytes.
    EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed";
}

TEST(ErrorMessages, ManyFailingCallsPrintIdenticalLines) {
    Sandbox box;
    uci_context *ctx = box.context();
    box.write("bad", "config t s\n\tbogus\n");
    std::string out = capture_stderr([&] {
        for (int i = 0; i < kCalls; i++) {
            uci_package *p = nullptr;
            // Even rounds fail with a detail (line and byte), odd ones without. Alternating them
            // shows a detail that sticks to the next message.
            uci_load(ctx, i % 2 ? "missing" : "bad", &p);
            uci_perror(ctx, "x");
            uci_get_errorstr(ctx, nullptr, "x"); // prints as uci_perror does
        }
    });
    // What two iterations print: two lines for "bad" (i even), then two for "missing" (i odd), as
    // each iteration prints through both functions.
    std::string two = "x: Parse error (invalid command) at line 2, byte 1\n"
                      "x: Parse error (invalid command) at line 2, byte 1\n"
                      "x: Entry not found\nx: Entry not found\n";
    // The size is asserted first, so the loop below steps through whole blocks only, and missing
    // or extra lines are caught here.
    ASSERT_EQ(out.size(), two.size() * kCalls / 2);
    for (size_t at = 0; at < out.size(); at += two.size())
        ASSERT_EQ(out.compare(at, two.size(), two), 0) << "at byte " << at;
}

struct MessageCase {
    const char *what;
    // Calls on the sandbox's context (and a second one) before the message
    // of the first context is read.
    void (*calls)(uci_context *ctx, uci_context *other);
    const char *expected;
};

void PrintTo(const MessageCase &c, std::ostream *os) {
    *os << c.what;
}

// The result is dropped on purpose: the cases look only at the error the call leaves in the
// context.
void load(uci_context *ctx, const char *name) {
    uci_package *p = nullptr;
    uci_load(ctx, name, &p);
}

// The lookup takes a writable string, so the literal is copied. PTR may point into that copy and
// must not outlive this function.
void lookup(uci_context *ctx, const char *text) {
    uci_ptr ptr{};
    std::string copy = text;
    uci_lookup_ptr(ctx, &ptr, copy.data(), true);
}

const MessageCase message_cases[] = {
    {"parse error with its detail", [](uci_context *ctx, uci_context *) { load(ctx, "bad"); },
     "Parse error (invalid command) at line 2, byte 1"},
    {"not found after a parse error has no detail",
     [](uci_context *ctx, uci_context *) {
         load(ctx, "bad");
         load(ctx, "missing");
     },
     "Entry not found"},
    {"success after a parse error",
     [](uci_context *ctx, uci_context *) {
         load(ctx, "bad");
         load(ctx, "good");
     },
     "Success"},
    {"lookup-string parse error after a file parse error has no detail",
     [](uci_context *ctx, uci_context *) {
         load(ctx, "bad");
         // One part more than package.section.option. The error is in the lookup string, so the
         // line and byte of "bad" must not show up with it.
         lookup(ctx, "a.b.c.d");
     },
     "Parse error"},
    {"lookup-string parse error after a duplicate load has no detail",
     [](uci_context *ctx, uci_context *) {
         load(ctx, "good");
         load(ctx, "good");
         lookup(ctx, "good.s.bad-option");
     },
     "Parse error"},
    {"another context's parse error does not leak",
     [](uci_context *ctx, uci_context *other) {
         // The other context fails last here, so a detail shared between contexts would be
         // attached to the first one's message.
         load(ctx, "missing");
         load(other, "bad");
     },
     "Entry not found"},
    {"another context's perror does not leak",
     [](uci_context *ctx, uci_context *other) {
         load(other, "bad");
         // Captured only to keep the line out of the test's own output. The call matters because
         // it formats a message for the other context.
         capture_stderr([&] { uci_perror(other, "p"); });
         load(ctx, "missing");
     },
     "Entry not found"},
    {"a non-numeric list index is an invalid argument",
     [](uci_context *ctx, uci_context *) {
         // The lookup's result is not checked: the message expected is the one uci_delete leaves
         // for the index "abc".
         uci_ptr ptr{};
         char text[] = "good.s.l=abc";
         uci_lookup_ptr(ctx, &ptr, text, false);
         uci_delete(ctx, &ptr);
     },
     "Invalid argument"},
};

class MessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTable, ReadsTheCurrentErrorOnly) {
    Sandbox box;
    box.write("bad", "config t s\n\tbogus\n");
    box.write("good", "config t s\n\tlist l a\n");
    // A second context on the same directories. The sandbox does not know of it, so it is freed at
    // the end of the test.
    uci_context *other = open_context(box.confdir(), box.savedir());
    GetParam().calls(box.context(), other);
    EXPECT_EQ(error_string(box.context()), GetParam().expected);
    uci_free_context(other);
}

INSTANTIATE_TEST_SUITE_P(ErrorMessages, MessageTable, ::testing::ValuesIn(message_cases));

// Prefix, caller-set function name and a NULL context.
TEST(ErrorMessages, PrefixFunctionAndNullContext) {
    Sandbox box;
    uci_context *ctx = box.context();
    load(ctx, "missing");
    ctx->func = "loader";
    EXPECT_EQ(error_string(ctx, "tool"), "tool: loader: Entry not found");
    ctx->func = nullptr;
    // An empty prefix still gets its separator, unlike a NULL one, which prints neither.
    EXPECT_EQ(error_string(ctx, ""), ": Entry not found");
    EXPECT_EQ(error_string(nullptr, "tool"), "tool: Invalid argument");
    EXPECT_EQ(capture_stderr([] { uci_perror(nullptr, nullptr); }), "Invalid argument\n");
    // Codes outside the known range, above it and then below it, must give a fixed text.
    ctx->err = 99;
    EXPECT_EQ(error_string(ctx), "Unknown error");
    ctx->err = -1;
    EXPECT_EQ(error_string(ctx), "Unknown error");
}

struct ReportCase {
    const char *what;
    int (*call)(uci_context *ctx, Sandbox &box);
    int rc;
};

void PrintTo(const ReportCase &c, std::ostream *os) {
    *os << c.what;
}

class ReportTable : public ::testing::TestWithParam<ReportCase> {};

// Each call starts from a clear error and leaves its own result in
// ctx->err, whatever an earlier call left there; a success leaves 0.
TEST_P(ReportTable, ResultIsTheContextsError) {
    Sandbox box;
    box.write("net", "config iface lan\n\toption proto static\n");
    uci_context *ctx = box.context();
    // No case in the table expects this code, so a call that leaves ctx->err alone fails the check
    // even when it succeeds.
    ctx->err = UCI_ERR_DUPLICATE;
    EXPECT_EQ(GetParam().call(ctx, box), GetParam().rc);
    EXPECT_EQ(ctx->err, GetParam().rc);
}

int lookup_text(uci_context *ctx, const char *text) {
    uci_ptr ptr{};
    std::string copy = text;
    return uci_lookup_ptr(ctx, &ptr, copy.data(), true);
}

int set_text(uci_context *ctx, const char *text) {
    uci_ptr ptr{};
    std::string copy = text;
    // The -1 marks a failed preparation. It matches no expected result in the table, so it cannot
    // pass for the outcome of uci_set.
    if (uci_parse_ptr(ctx, &ptr, copy.data()) != UCI_OK)
        return -1;
    return uci_set(ctx, &ptr);
}

const ReportCase report_cases[] = {
    {"load", [](uci_context *ctx, Sandbox &) { return uci_load(ctx, "net", nullptr); }, UCI_OK},
    {"load of a missing package",
     [](uci_context *ctx, Sandbox &) { return uci_load(ctx, "nope", nullptr); }, UCI_ERR_NOTFOUND},
    {"lookup", [](uci_context *ctx, Sandbox &) { return lookup_text(ctx, "net.lan.proto"); },
     UCI_OK},
    {"lookup in a missing package",
     [](uci_context *ctx, Sandbox &) { return lookup_text(ctx, "nope.lan.proto"); },
     UCI_ERR_NOTFOUND},
    {"set", [](uci_context *ctx, Sandbox &) { return set_text(ctx, "net.lan.proto=dhcp"); },
     UCI_OK},
    {"set of a bad type", [](uci_context *ctx, Sandbox &) { return set_text(ctx, "net.x=a b"); },
     UCI_ERR_INVAL},
    {"commit",
     [](uci_context *ctx, Sandbox &) {
         uci_package *p = nullptr;
         if (uci_load(ctx, "net", &p) != UCI_OK || set_text(ctx, "net.lan.proto=dhcp") != UCI_OK)
             return -1;
         // Set again because the load and the set above have replaced the value the test put
         // there. The check then concerns the commit alone.
         ctx->err = UCI_ERR_DUPLICATE;
         return uci_commit(ctx, &p, false);
     },
     UCI_OK},
    {"commit without a package",
     [](uci_context *ctx, Sandbox &) { return uci_commit(ctx, nullptr, false); }, UCI_ERR_INVAL},
    {"save directory",
     [](uci_context *ctx, Sandbox &box) { return uci_set_savedir(ctx, box.savedir().c_str()); },
     UCI_OK},
    {"unknown backend", [](uci_context *ctx, Sandbox &) { return uci_set_backend(ctx, "db"); },
     UCI_ERR_NOTFOUND},
};

INSTANTIATE_TEST_SUITE_P(ErrorMessages, ReportTable, ::testing::ValuesIn(report_cases));

// uci_set_conf2dir, as in libuci, neither clears nor sets ctx->err.
TEST(ErrorMessages, SecondaryDirectoryLeavesTheError) {
    Sandbox box;
    uci_context *ctx = box.context();
    // The cast gives all three entries one type; a bare nullptr would keep the list's element type
    // from being deduced.
    for (const char *dir : {"/tmp", "", static_cast<const char *>(nullptr)}) {
        // Set anew for each directory and not zero, so that a call clearing the error shows up as
        // well.
        ctx->err = UCI_ERR_DUPLICATE;
        EXPECT_EQ(uci_set_conf2dir(ctx, dir), UCI_OK) << (dir ? dir : "NULL");
        EXPECT_EQ(ctx->err, UCI_ERR_DUPLICATE) << (dir ? dir : "NULL");
    }
}

} // namespace
