// Config text parsing: what each input becomes, and where errors are
// reported.
#include <string>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// One row of the parse table: a config text, the mode to parse it in, and the outcome. The field
// rc decides how expected is read. With UCI_OK it is the text exported after the import, otherwise
// the full error message with line and byte. A non-strict row about bad input therefore has UCI_OK
// and lists what survived.
struct ParseCase {
    // Short label that PrintTo shows when a row fails. It plays no part in the parsing.
    const char *what;
    // A std::string rather than a char pointer because some rows hold a NUL. Those rows pass the
    // length explicitly, since conversion from a plain literal would stop at the NUL. The count
    // leaves out the literal's own terminator: the quoted NUL row is 11 bytes of section line, 18
    // up to the LF after junk, and 3 for c, the quote and the last LF, 32 in all.
    std::string input;
    // False clears UCI_FLAG_STRICT before the import, so parse errors drop input instead of
    // failing the call.
    bool strict;
    // Compared both with the value import_text returns and with ctx->err afterwards. The rows use
    // only UCI_OK and UCI_ERR_PARSE.
    int rc;
    // The export of the package on success, or the error string on failure.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ParseCase. Without it a failing row would be shown as a dump of the struct's raw bytes. The
// instantiation names rows only by index, so this label is what tells a reader which input failed.
void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.what;
}

// Needs no members: it only ties the ParseCase parameter to GetParam(). The context is made inside
// the test body.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Runs one row: import the text, compare the return code, then compare either the export or the
// error string. Which of the two is compared follows from the actual code, which by then is known
// to equal the expected one.
TEST_P(ParseTable, ResultOrError) {
    const ParseCase &c = GetParam();
    // A new sandbox and context for each row, so packages, flags and error state from one row
    // cannot influence the next.
    Sandbox box;
    uci_context *ctx = box.context();
    // The flag is only ever cleared here, never set, so strict rows rely on the sandbox's context
    // having it on already. Masking leaves the other flags as they were, and the cast is needed
    // because the result of & is an integer, which C++ does not convert back to the enum.
    if (!c.strict)
        ctx->flags = (uci_flags)(ctx->flags & ~UCI_FLAG_STRICT);
    // Has to start as null: a non-null package pointer asks the import to merge into that package,
    // as MergeIntoExistingPackage does.
    uci_package *p = nullptr;
    // The package name "t" appears in none of the expected exports, which hold sections and
    // options only. It is unrelated to the section type t that many rows use.
    int rc = import_text(ctx, "t", c.input, &p);
    // ASSERT rather than EXPECT: with the wrong code the test must stop here, or it might export a
    // package that was never loaded or compare an error message with an export.
    ASSERT_EQ(rc, c.rc) << error_string(ctx);
    // Checked before export_text is handed the same context, so it sees the state the import
    // itself left.
    EXPECT_EQ(ctx->err, c.rc);
    if (rc == UCI_OK) {
        // A successful import must leave no parse context behind. This covers non-strict rows too,
        // where errors were met on the way.
        EXPECT_EQ(ctx->pctx, nullptr);
        // Compares normalized output, not the input. Each section gives an empty line, its header
        // and its options, and one more empty line closes the export. Names and values come out in
        // single quotes whatever quoting was read, so the input pieces ab'cd'"ef"gh are expected
        // as 'abcdefgh'.
        EXPECT_EQ(export_text(ctx, p), c.expected);
    } else {
        // After a failure the parse context has to stay, because the reason, line and byte in the
        // message are taken from it.
        EXPECT_NE(ctx->pctx, nullptr);
        // The whole message is compared, so a change in the reason's wording or in how positions
        // are counted fails the row.
        EXPECT_EQ(error_string(ctx), c.expected);
    }
}

const ParseCase parse_cases[] = {
    // ';' outside quotes always ends a statement, also right after a bare word.
    {"semicolon glued to a bare word", "config t s; option a b\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"semicolon glued to every word", "config t s;option a b;list l x;list l y\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\tlist l 'x'\n\tlist l 'y'\n\n"},
    {"semicolon inside quotes is data", "config t s\n\toption a 'x;y'\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'x;y'\n\n"},
    // A keyword with nothing after it names what is missing, at the end of
    // a line as at the end of the input.
    {"config alone on its line", "config\n", true, UCI_ERR_PARSE,
     "Parse error (config without name) at line 1, byte 0"},
    {"config alone before CR LF", "config\r\n", true, UCI_ERR_PARSE,
     "Parse error (config without name) at line 1, byte 0"},
    {"option alone on its line", "config t s\n\toption\n", true, UCI_ERR_PARSE,
     "Parse error (option without name) at line 2, byte 1"},
    {"list alone on its line", "config t s\n\tlist\n", true, UCI_ERR_PARSE,
     "Parse error (option without name) at line 2, byte 1"},
    {"package alone on its line", "package\n", true, UCI_ERR_PARSE,
     "Parse error (package without name) at line 1, byte 0"},
    {"config at the very end", "config", true, UCI_ERR_PARSE,
     "Parse error (config without name) at line 1, byte 0"},
    // The last line counts even without a line end.
    {"error on a last line without LF", "config t s\n\toption a 'x' extra", true, UCI_ERR_PARSE,
     "Parse error (too many arguments) at line 2, byte 19"},
    // Reasons with their line and byte.
    {"invalid section name", "config foo bar-baz\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 1, byte 19"},
    {"invalid type", "config 'fo o' bar\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in type field) at line 1, byte 14"},
    {"missing type", "config \n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 1, byte 8"},
    {"too many after a multi-line value", "config foo bar\n option a 'x\ny' extra\n", true,
     UCI_ERR_PARSE, "Parse error (too many arguments) at line 3, byte 22"},
    {"section redefined with another type", "config foo bar\nconfig baz bar\n", true, UCI_ERR_PARSE,
     "Parse error (section of different type overwrites prior section with same name) at line 2, "
     "byte 15"},
    {"option before any section", "\n option a b\n", true, UCI_ERR_PARSE,
     "Parse error (option/list command found before the first section) at line 2, byte 1"},
    {"unknown keyword", "config t s\n\toptions a b\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 2, byte 1"},
    {"keywords are case-sensitive", "Config t s\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 1, byte 0"},
    {"bad package statement", "package 'a.b'\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 1, byte 14"},
    {"unterminated single quote", "config t n\n\toption a 'open\n", true, UCI_ERR_PARSE,
     "Parse error (EOF with unterminated ') at line 2, byte 16"},
    {"unterminated double quote over lines", "config t n\n\toption a \"open\nand on\n", true,
     UCI_ERR_PARSE, "Parse error (EOF with unterminated \") at line 3, byte 23"},
    {"empty option name", "config t s\n\toption '' v\n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 2, byte 11"},
    // Quoting and joining.
    {"pieces join into one argument", "config t s\n\toption a ab'cd'\"ef\"gh\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'abcdefgh'\n\n"},
    {"pieces after a leading quote", "config t s\n\toption a 'ab'cd\"ef\"\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'abcdef'\n\n"},
    {"empty leading quote before a word", "config t s\n\toption a ''x\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'x'\n\n"},
    {"escapes in double quotes", "config t s\n\toption a \"q\\\"b\\\\c\\d\"\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'q\"b\\cd'\n\n"},
    {"quotes ended by semicolons", "config t s\n\toption a 'x';option b \"y\";list l 'z'\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'x'\n\toption b 'y'\n\tlist l 'z'\n\n"},
    {"multi-line value in leading quotes", "config t s\n\toption a 'x\n y'\n\toption b \"1\n2\"\n",
     true, UCI_OK, "\nconfig t 's'\n\toption a 'x\n y'\n\toption b '1\n2'\n\n"},
    {"backslash continues a bare word", "config t s\n\toption a fo\\\no\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'foo'\n\n"},
    {"backslash continues a double-quoted value", "config t s\n\toption a \"fo\\\r\no\"\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'foo'\n\n"},
    {"backslash and newline kept in single quotes", "config t s\n\toption a 'x\\\ny'\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'x\\\ny'\n\n"},
    {"CR LF line ends", "config t s\r\n\toption a b\r\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    // A NUL hides the rest of its physical line, and the next line is joined on.
    {"NUL hides the rest of its line",
     std::string("config t s\n\toption a b\0junk\nc\n\toption d e\n", 42), true, UCI_OK,
     "\nconfig t 's'\n\toption a 'bc'\n\toption d 'e'\n\n"},
    {"NUL inside a quoted value", std::string("config t s\n\toption a 'b\0junk\nc'\n", 32), true,
     UCI_OK, "\nconfig t 's'\n\toption a 'bc'\n\n"},
    {"hash ends a bare word", "config t s\n\toption a b#c d\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    // An empty first argument after a complete statement ends it, and the
    // rest of the line holds further statements, in both modes; blanks
    // alone after it are nothing.  A non-empty one is still too many.
    {"empty quoted extra argument after an option", "config t s\n\toption a b ''\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"empty quoted extra argument after a section", "config t n \"\"\n", true, UCI_OK,
     "\nconfig t 'n'\n\n"},
    {"empty quoted extra argument after a package", "package p ''\nconfig t n\n", true, UCI_OK,
     "\nconfig t 'n'\n\n"},
    {"empty extra argument before a word", "config t s\n\toption a b '' x\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 2, byte 15"},
    {"empty extra argument before a statement", "config t s '' option c d\n", true, UCI_OK,
     "\nconfig t 's'\n\toption c 'd'\n\n"},
    {"empty extra argument after an option", "config t s\n\toption a b '' option c d\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'b'\n\toption c 'd'\n\n"},
    {"empty extra argument after a package", "package t \"\" config u v\n", true, UCI_OK,
     "\nconfig u 'v'\n\n"},
    {"continuation onto a line starting with a blank", "config t s \\\n\toption c d\n", true,
     UCI_OK, "\nconfig t 's'\n\toption c 'd'\n\n"},
    {"empty extra argument before a quoted value", "config t s '' option c 'd e'\n", true, UCI_OK,
     "\nconfig t 's'\n\toption c 'd e'\n\n"},
    {"empty extra argument followed by blanks", "config t s\n\toption a b '' \t\r\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"continuation onto a blank line", "config t s \\\n  \n", true, UCI_OK, "\nconfig t 's'\n\n"},
    {"non-strict: empty extra argument before a statement",
     "config t s '' option c d e ; option f g\n", false, UCI_OK,
     "\nconfig t 's'\n\toption c 'd'\n\toption f 'g'\n\n"},
    {"non-strict: empty argument after a skipped one", "config t s x '' option c d\n", false,
     UCI_OK, "\nconfig t 's'\n\n"},
    {"error in the statement after an empty extra argument", "config t s '' option a-b c\n", true,
     UCI_ERR_PARSE, "Parse error (invalid character in name field) at line 1, byte 25"},
    // A continuation after a complete statement onto a comment line.
    {"continuation of a section onto a comment", "config t n \\\n#c\n", true, UCI_OK,
     "\nconfig t 'n'\n\n"},
    {"continuation of an option onto a comment", "config t s\n\toption a b \\\r\n#c\r\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"continuation of a value onto a comment", "config t s\n\toption a \\\n#c\n\toption b 1\n",
     true, UCI_OK, "\nconfig t 's'\n\toption b '1'\n\n"},
    // An empty type or package name is a missing one.
    {"empty type", "config ''\n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 1, byte 10"},
    {"empty package name", "package \"\"\n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 1, byte 11"},
    {"empty type before a semicolon", "config '';\n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 1, byte 9"},
    {"semicolon in place of the type", "config ;\n", true, UCI_ERR_PARSE,
     "Parse error (insufficient arguments) at line 1, byte 8"},
    // Bytes after a continuation count the backslash but not the line end
    // it removed.
    {"name error after a continuation", "config t \\\nbad-name\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 2, byte 19"},
    {"name error after a CR LF continuation", "config t \\\r\nbad-name\r\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 2, byte 19"},
    {"name error after a continuation in double quotes", "config \"a\\\nb\" n-x\n", true,
     UCI_ERR_PARSE, "Parse error (invalid character in name field) at line 2, byte 17"},
    {"too many after two continuations", "config t\\\n n\\\n x\n", true, UCI_ERR_PARSE,
     "Parse error (too many arguments) at line 3, byte 15"},
    // An option or list with no section open is that error first, also
    // when nothing follows the keyword.
    {"option as the last text with no section", "option", true, UCI_ERR_PARSE,
     "Parse error (option/list command found before the first section) at line 1, byte 0"},
    {"list as the last text with no section", "\n\tlist", true, UCI_ERR_PARSE,
     "Parse error (option/list command found before the first section) at line 2, byte 1"},
    {"option alone on its line with no section", "option\n", true, UCI_ERR_PARSE,
     "Parse error (option/list command found before the first section) at line 1, byte 0"},
    {"list as the last text in a section", "config t s\nlist", true, UCI_ERR_PARSE,
     "Parse error (option without name) at line 2, byte 0"},
    // ';' also separates at the start of a statement and before the line
    // end: an empty statement, and nothing.
    {"semicolon at the start of a line", ";config t s\n", true, UCI_OK, "\nconfig t 's'\n\n"},
    {"semicolons at the start of a statement", "config t s ; ;; option a b\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"semicolon before the line end", "config t s\n\toption a b;\n", true, UCI_OK,
     "\nconfig t 's'\n\toption a 'b'\n\n"},
    {"semicolon and blanks before the line end", "config t s ;  \n\toption a b ; \t\n", true,
     UCI_OK, "\nconfig t 's'\n\toption a 'b'\n\n"},
    // A keyword error after another statement on the line is reported at
    // the statement's start, just past what ended the one before.
    {"bad keyword after a semicolon and blanks", "config t 's' ;  bogus\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 1, byte 14"},
    {"bad keyword right after a semicolon", "config t 's';bogus\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 1, byte 13"},
    {"keyword alone after a semicolon", "config t 's' ;\tconfig\n", true, UCI_ERR_PARSE,
     "Parse error (config without name) at line 1, byte 14"},
    {"option before a section, after a semicolon", "package t ;  option a b\n", true, UCI_ERR_PARSE,
     "Parse error (option/list command found before the first section) at line 1, byte 11"},
    {"bad keyword after an empty extra argument", "config t s ''   bogus\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 1, byte 14"},
    {"backslash as the keyword after a semicolon", "config t s ;  \\\n  bogus\n", true,
     UCI_ERR_PARSE, "Parse error (invalid command) at line 1, byte 12"},
    {"bad keyword after leading blanks", "  bogus\n", true, UCI_ERR_PARSE,
     "Parse error (invalid command) at line 1, byte 2"},
    // An argument ended by ';' is reported at the ';'.
    {"name ended by a semicolon", "config t bad-name;\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 1, byte 17"},
    {"quoted type ended by a semicolon", "config 'fo o';\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in type field) at line 1, byte 13"},
    {"option name ended by a semicolon", "config t s\n\toption bad-name;\n", true, UCI_ERR_PARSE,
     "Parse error (invalid character in name field) at line 2, byte 16"},
    {"extra argument ended by a semicolon", "config t s x;\n", true, UCI_ERR_PARSE,
     "Parse error (too many arguments) at line 1, byte 12"},
    {"type change ended by a semicolon", "config foo bar\nconfig baz 'bar';\n", true, UCI_ERR_PARSE,
     "Parse error (section of different type overwrites prior section with same name) at line 2, "
     "byte 17"},
    // Non-strict mode: bad lines are dropped, extra arguments ignored.
    {"non-strict drops a bad line and goes on", "config t s\n\tbogus x\n\toption a 1\n", false,
     UCI_OK, "\nconfig t 's'\n\toption a '1'\n\n"},
    {"non-strict keeps statements before the error",
     "config t s ; option a 1 ; bogus ; option b 2\n", false, UCI_OK,
     "\nconfig t 's'\n\toption a '1'\n\n"},
    {"non-strict ignores extra arguments", "config t s x ; option a 1 2 3 ; option b 2\n", false,
     UCI_OK, "\nconfig t 's'\n\toption a '1'\n\toption b '2'\n\n"},
    {"non-strict accepts a type change", "config a s\n\toption x 1\nconfig b s\n", false, UCI_OK,
     "\nconfig b 's'\n\toption x '1'\n\n"},
    {"non-strict drops a statement whose quote is left open", "config t s\n\toption a 'x\n", false,
     UCI_OK, "\nconfig t 's'\n\n"},
};

// Without this the parameterized test would have no rows to run. Rows are numbered by their place
// in the array, as in Parser/ParseTable.ResultOrError/0, so inserting one renumbers those after it
// and changes what a filter by number selects.
INSTANTIATE_TEST_SUITE_P(Parser, ParseTable, ::testing::ValuesIn(parse_cases));

// Non-strict parse errors are not returned and leave no error behind.
TEST(Parser, NonStrictErrorsLeaveNoErrorState) {
    Sandbox box;
    uci_context *ctx = box.context();
    ctx->flags = (uci_flags)(ctx->flags & ~UCI_FLAG_STRICT);
    // The bad line comes first, so the import has to carry on past an error before it reaches the
    // valid section.
    ASSERT_EQ(import_text(ctx, "t", "bogus\nconfig t s\n"), UCI_OK);
    // "Success" is the text for UCI_OK, so the dropped line must not show up in the context's
    // error code either.
    EXPECT_EQ(error_string(ctx), "Success");
}

// Multi-package import: packages finished before a failure stay loaded,
// the unfinished one is discarded.
TEST(Parser, FailedImportKeepsFinishedPackages) {
    Sandbox box;
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    // The final false turns off single-package mode, so the package statement really switches
    // packages. Section a goes into "first", the statement completes that package and opens
    // "second", section b goes there, and bogus then fails while "second" is still open.
    int rc =
        import_text(ctx, "first", "config t a\npackage second\nconfig t b\nbogus\n", &p, false);
    EXPECT_EQ(rc, UCI_ERR_PARSE);
    // The caller gets no package from a failed import, even though one was completed. It has to be
    // looked up by name, as below.
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(uci_lookup_package(ctx, "first"), nullptr);
    EXPECT_EQ(uci_lookup_package(ctx, "second"), nullptr);
}

// A package statement inside the stream may not reopen a package the context already holds. The
// text is valid syntax, so the result is UCI_ERR_DUPLICATE and not a parse error. Single-package
// mode must be off, since otherwise the statement would not switch to "net" at all.
TEST(Parser, PackageStatementNamingALoadedPackageIsDuplicate) {
    Sandbox box;
    uci_context *ctx = box.context();
    ASSERT_EQ(import_text(ctx, "net", "config t a\n"), UCI_OK);
    EXPECT_EQ(import_text(ctx, "x", "package net\nconfig t b\n", nullptr, false),
              UCI_ERR_DUPLICATE);
    EXPECT_EQ(ctx->err, UCI_ERR_DUPLICATE);
}

// Merging a stream into a loaded package updates it in place.
TEST(Parser, MergeIntoExistingPackage) {
    Sandbox box;
    uci_context *ctx = box.context();
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(ctx, "m", "config t s\n\toption a 1\n", &p), UCI_OK);
    // A copy that goes in non-null, which is what requests the merge. Keeping p apart lets the
    // test see whether the import replaced the pointer.
    uci_package *same = p;
    ASSERT_EQ(import_text(ctx, "m", "config t s\n\toption a 2\nconfig u v\n", &same), UCI_OK);
    // Pointers to the package that callers already hold have to stay usable after a merge.
    EXPECT_EQ(same, p);
    // Option a is overwritten, not added a second time, and the new section u follows the existing
    // one.
    EXPECT_EQ(export_text(ctx, p), "\nconfig t 's'\n\toption a '2'\n\nconfig u 'v'\n\n");
}

// Very long lines, values and names parse, and names stay reachable.
TEST(Parser, MegabyteLinesAndNames) {
    Sandbox box;
    uci_context *ctx = box.context();
    // 1 << 20 is 1048576 bytes. Four such strings make an input of just over 4 MiB in two lines of
    // about 2 MiB each, so neither a line nor a single argument may depend on a fixed buffer size.
    // Different letters for name, value and type make a mix-up visible.
    const std::string name(1 << 20, 'n');
    const std::string value(1 << 20, 'v');
    const std::string type(1 << 20, 't');
    uci_package *p = nullptr;
    ASSERT_EQ(import_text(
                  ctx, "big",
                  "config " + type + " " + name + "\n\toption " + name + " '" + value + "'\n", &p),
              UCI_OK);
    // The same long name serves as section name and option name, so both lookups are tried with a
    // full-length key.
    uci_section *s = uci_lookup_section(ctx, p, name.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->type), type);
    const char *got = uci_lookup_option_string(ctx, s, name.c_str());
    // Must stop the test on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), value);
}

// The byte position has to stay exact for an argument far longer than the table's. The name is bad
// from its first character, yet the error is reported where the argument ends.
TEST(Parser, MegabyteInvalidNameReportsItsByte) {
    Sandbox box;
    uci_context *ctx = box.context();
    const std::string name(1 << 20, '-');
    EXPECT_EQ(import_text(ctx, "big", "config t " + name + "\n"), UCI_ERR_PARSE);
    // 9 bytes for "config t ", 1048576 for the name and 1 for the LF that ended it, giving byte
    // 1048586. The short row "config foo bar-baz" counts the same way: 11 + 7 + 1 = 19.
    EXPECT_EQ(error_string(ctx), "Parse error (invalid character in name field) at line 1, byte " +
                                     std::to_string(9 + name.size() + 1));
}

} // namespace
