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
    // Text still buffered in stderr from before the call would otherwise be written after the swap
    // and count as output of the body.
    fflush(stderr);
    FILE *tmp = tmpfile();
    if (!tmp)
        abort();
    // The duplicate keeps the real standard error reachable while descriptor 2 points at the
    // temporary file. Redirecting the descriptor, not the stream, catches output whichever way the
    // body writes it.
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    body();
    // Flushing has to come before descriptor 2 is restored, or buffered output would go to the
    // real standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    // The duplicated descriptor shares its file offset with tmp, so after the writes the offset
    // stands at the end and a read without the rewind would return nothing.
    rewind(tmp);
    char buf[65536];
    // Appending by length keeps NUL bytes, so stray ones in the output would show up in the
    // comparison.
    for (size_t n; (n = fread(buf, 1, sizeof buf, tmp)) > 0;)
        out.append(buf, n);
    fclose(tmp);
    return out;
}

// Must stay even: the alternating test below expects its output to consist of kCalls / 2 whole
// blocks.
constexpr int kCalls = 10000;

TEST(ErrorMessages, ManyFailingCallsGiveIdenticalOneLineStrings) {
    Sandbox box;
    uci_context *ctx = box.context();
    // Mismatches are counted and checked once after the capture, so a broken message gives one
    // failure and not up to 10000.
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
    // Compared with EXPECT_TRUE so that a failure reports a size and does not dump both strings,
    // each 160000 bytes when correct (10000 lines of 16 bytes).
    EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed";
}

TEST(ErrorMessages, ManyFailingCallsPrintIdenticalLines) {
    Sandbox box;
    uci_context *ctx = box.context();
    box.write("bad", "config t s\n\tbogus\n");
    std::string out = capture_stderr([&] {
        for (int i = 0; i < kCalls; i++) {
            uci_package *p = nullptr;
            // Even rounds load the malformed file and odd rounds the absent one, so each kind of
            // error directly follows the other and a leftover detail would show.
            uci_load(ctx, i % 2 ? "missing" : "bad", &p);
            uci_perror(ctx, "x");
            uci_get_errorstr(ctx, nullptr, "x"); // prints as uci_perror does
        }
    });
    // One period of the output, made by two rounds: i = 0 prints the parse error twice, once per
    // printing function, and i = 1 prints the plain error twice.
    std::string two = "x: Parse error (invalid command) at line 2, byte 1\n"
                      "x: Parse error (invalid command) at line 2, byte 1\n"
                      "x: Entry not found\nx: Entry not found\n";
    // The size is checked first so that the loop's steps end exactly at the end of the output and
    // each comparison has a full block to look at.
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

// The return code is dropped on purpose: the cases look only at the error the call leaves in the
// context.
void load(uci_context *ctx, const char *name) {
    uci_package *p = nullptr;
    uci_load(ctx, name, &p);
}

void lookup(uci_context *ctx, const char *text) {
    uci_ptr ptr{};
    // uci_lookup_ptr takes a writable string, so the literal is copied into a buffer that outlives
    // the call.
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
         load(ctx, "missing");
         load(other, "bad");
     },
     "Entry not found"},
    {"another context's perror does not leak",
     [](uci_context *ctx, uci_context *other) {
         load(other, "bad");
         // Captured only to keep the line out of the test's own output; the text is discarded.
         capture_stderr([&] { uci_perror(other, "p"); });
         load(ctx, "missing");
     },
     "Entry not found"},
    {"a non-numeric list index is an invalid argument",
     [](uci_context *ctx, uci_context *) {
         uci_ptr ptr{};
         // The test's file good does have a section s with a list l, so the index abc is the only
         // thing wrong with this record.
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
    // The second context uses the same directories, so both can load the same files and only state
    // kept outside a context could mix their errors.
    uci_context *other = uci_alloc_context();
    ASSERT_NE(other, nullptr);
    uci_set_confdir(other, box.confdir().c_str());
    uci_set_savedir(other, box.savedir().c_str());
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
    // The caller-set name goes between the prefix and the message. It is reset below so that the
    // next string shows the prefix alone.
    ctx->func = "loader";
    EXPECT_EQ(error_string(ctx, "tool"), "tool: loader: Entry not found");
    ctx->func = nullptr;
    // An empty prefix still prints its colon, unlike a NULL one. Reading the string above did not
    // clear the error.
    EXPECT_EQ(error_string(ctx, ""), ": Entry not found");
    EXPECT_EQ(error_string(nullptr, "tool"), "tool: Invalid argument");
    EXPECT_EQ(capture_stderr([] { uci_perror(nullptr, nullptr); }), "Invalid argument\n");
    // Codes beyond either end of the known range, one too large and one negative, must both give
    // the fallback text.
    ctx->err = 99;
    EXPECT_EQ(error_string(ctx), "Unknown error");
    ctx->err = -1;
    EXPECT_EQ(error_string(ctx), "Unknown error");
}

} // namespace
