// Config text from every kind of stream: a regular file is read whole, a
// pipe or memory stream in blocks, and uci_parse_argument's stream a line
// at a time.  What the text means must not depend on where the reads split
// it.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// What importing TEXT from STREAM as package t gives: the export, or the
// error text.
std::string import_result(FILE *stream) {
    uci_context *ctx = uci_alloc_context();
    uci_package *p = nullptr;
    int rc = uci_import(ctx, stream, "t", &p, true);
    std::string out = rc == UCI_OK ? export_text(ctx, p) : "error " + error_string(ctx);
    uci_free_context(ctx);
    return out;
}

std::string import_from_file(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    std::string out = import_result(f);
    fclose(f);
    return out;
}

// Through a pipe, written in pieces of odd sizes while it is read.
std::string import_from_pipe(const std::string &text) {
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    std::thread writer([&] {
        for (size_t at = 0; at < text.size();) {
            ssize_t n = write(fds[1], text.data() + at, std::min<size_t>(4093, text.size() - at));
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        close(fds[1]);
    });
    FILE *f = fdopen(fds[0], "r");
    std::string out = import_result(f);
    fclose(f);
    writer.join();
    return out;
}

std::string import_from_memory(std::string text) {
    FILE *f = fmemopen(text.data(), text.size(), "r");
    std::string out = import_result(f);
    fclose(f);
    return out;
}

// Text that puts SPLIT's first byte at byte AT of the stream: comment
// lines before it, a section open.
std::string placed_at(size_t at, const std::string &split) {
    std::string text = "config t s\n";
    while (text.size() + 2000 < at)
        text += "# " + std::string(997, 'c') + "\n";
    text += "#" + std::string(at - text.size() - 2, 'c') + "\n";
    return text + split;
}

struct SplitCase {
    const char *what;
    std::string text; // placed across a block boundary
};

const SplitCase split_cases[] = {
    {"a plain statement", "\toption a 'value'\n\toption b c\n"},
    {"a multi-line value", "\toption a 'x\ny\nz' b\n"},
    {"a double-quoted multi-line value", "\toption a \"x\\\"\ny\"\n"},
    {"a continuation", "\toption a fo\\\no\n\toption b x\\\r\ny\n"},
    {"a NUL hiding the rest of its line", std::string("\toption a b\0junk\nc\n\toption d e\n", 30)},
    {"CR LF line ends", "\toption a b\r\n\toption c d\r\n"},
    {"statements after semicolons", "\toption a 1; option b 2 ;list l x\n"},
    {"a bad name", "\toption a-b c\n"},
    {"an unterminated quote", "\toption a 'open\nmore\n"},
    {"a last line without LF", "\toption a b\n\tlist l 'x'"},
};

// Each construct at every byte of its length across the 64 KiB blocks that
// a pipe or memory stream is read in: each stream gives what the whole
// file gives.
TEST(ParserStreams, BlockBoundariesChangeNothing) {
    for (const SplitCase &c : split_cases) {
        for (size_t back = 0; back <= c.text.size(); back++) {
            std::string text = placed_at(65536 - back, c.text);
            std::string whole = import_from_file(text);
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(back) +
                         " bytes before the block's end");
            EXPECT_EQ(import_from_pipe(text), whole);
            EXPECT_EQ(import_from_memory(text), whole);
        }
    }
}

// An import takes the stream from where the caller left it, bytes the
// stream buffered already included.
TEST(ParserStreams, ImportStartsWhereTheStreamStands) {
    FILE *f = tmpfile();
    fputs("config skipped s\nconfig t n\n\toption a b\n", f);
    rewind(f);
    char line[64];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(import_result(f), "\nconfig t 'n'\n\toption a 'b'\n\n");
    fclose(f);
}

// uci_parse_argument reads its stream no further than the line it parses:
// the caller may read the rest itself.
TEST(ParserStreams, ParseArgumentLeavesTheNextLineInTheStream) {
    Sandbox box;
    uci_context *ctx = box.context();
    FILE *f = tmpfile();
    fputs("set a.b.c='x y'\nsecond line\n", f);
    rewind(f);
    char *str = nullptr, *arg = nullptr;
    ASSERT_EQ(uci_parse_argument(ctx, f, &str, &arg), UCI_OK);
    EXPECT_STREQ(arg, "set");
    ASSERT_EQ(uci_parse_argument(ctx, f, &str, &arg), UCI_OK);
    EXPECT_STREQ(arg, "a.b.c=x y");
    char line[64];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "second line\n");
    fclose(f);
}

} // namespace
