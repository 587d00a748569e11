// rova_count_sections: exact type matches over a loaded package.
#include <gtest/gtest.h>

#include "interpose.h"
#include "sandbox.h"

namespace rova_test {
namespace {

// Counts the sections of a loaded package by type and checks that a type must match as a whole and
// in case. SetUp loads rova_count with uci_load and keeps the package pointer, which the tests
// pass to rova_count_sections directly, with no context. Since the count is taken from the records
// in memory, some tests change those records, by hand or through librova, and count again.
class CountSections : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_count");
        ctx = sandbox.open();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use pkg
        // without checking it.
        ASSERT_EQ(uci_load(ctx.get(), "rova_count", &pkg), UCI_OK);
    }

    Sandbox sandbox;
    Context ctx;
    // Belongs to ctx, which releases it; the tests do not free it.
    uci_package *pkg = nullptr;
};

TEST_F(CountSections, CountsExactWholeMatches) {
    // The file has types "a" and "ab" side by side: "a" gives 2, not 3, and "ab" gives 1. The
    // trailing space in "a " must not be trimmed away.
    const struct {
        const char *type;
        int count;
    } cases[] = {
        {"a", 2},                       // one named, one anonymous
        {"b", 1},  {"c", 0},  {"A", 1}, // case matters
        {"ab", 1},                      // no prefix match either way
        {"", 0},   {"a ", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("type '") + c.type + "'");
        EXPECT_EQ(rova_count_sections(pkg, c.type), c.count);
    }
}

TEST_F(CountSections, NullArgumentsCountNothing) {
    EXPECT_EQ(rova_count_sections(nullptr, "a"), 0);
    EXPECT_EQ(rova_count_sections(pkg, nullptr), 0);
    EXPECT_EQ(rova_count_sections(nullptr, nullptr), 0);
}

TEST_F(CountSections, PackageWithoutSections) {
    sandbox.write("rova_empty", "");
    uci_package *empty = nullptr;
    ASSERT_EQ(uci_load(ctx.get(), "rova_empty", &empty), UCI_OK);
    EXPECT_EQ(rova_count_sections(empty, "a"), 0);
    EXPECT_EQ(rova_count_sections(empty, ""), 0);
}

TEST_F(CountSections, SectionsWithoutATypeOrWithAnEmptyOne) {
    // Neither can come from a file; change the loaded records by hand.
    uci_section *first = uci_lookup_section(ctx.get(), pkg, "first");
    uci_section *second = uci_lookup_section(ctx.get(), pkg, "second");
    ASSERT_TRUE(first && second);

    char *first_type = first->type;
    first->type = nullptr;
    // The section "first" is one of the two of type "a", so without its type only the anonymous
    // one is left.
    EXPECT_EQ(rova_count_sections(pkg, "a"), 1);
    EXPECT_EQ(rova_count_sections(pkg, ""), 0) << "a NULL type is not the empty type";
    // The original pointer goes back because the record is libuci's and is released with the
    // context.
    first->type = first_type;

    // A writable array, since type is a plain char pointer. It lives on the stack, so the record
    // must not keep pointing at it after the test.
    char empty[] = "";
    char *second_type = second->type;
    second->type = empty;
    EXPECT_EQ(rova_count_sections(pkg, ""), 1);
    EXPECT_EQ(rova_count_sections(pkg, "b"), 0);
    second->type = second_type;
}

TEST_F(CountSections, CountsThePackageAsItIsInMemory) {
    // A null option sets the type of the section itself, which creates "third". The two sections
    // of type "a" become 3, and deleting "second" takes "b" from 1 to 0, with nothing committed.
    ASSERT_EQ(rova_add_option(ctx.get(), "rova_count", "third", nullptr, "a"), 0);
    ASSERT_EQ(rova_delete(ctx.get(), "rova_count", "second", nullptr), 0);
    // The set and the deletion changed the package that the lookup found,
    // which is the one loaded above.
    uci_package *now = uci_lookup_package(ctx.get(), "rova_count");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(rova_count_sections(now, "a"), 3);
    EXPECT_EQ(rova_count_sections(now, "b"), 0);
    EXPECT_EQ(interposed_calls.commit, 0);
}

TEST_F(CountSections, MakesNoLookup) {
    interposed_reset();
    EXPECT_EQ(rova_count_sections(pkg, "a"), 2);
    EXPECT_EQ(interposed_calls.lookup_ptr, 0);
}

} // namespace
} // namespace rova_test
