// The delta search path: a new save directory replaces the previous one,
// and a directory added with uci_add_delta_path stays on the path, also
// when it is or becomes the save directory.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

struct PathStep {
    bool add; // uci_add_delta_path, else uci_set_savedir
    char dir; // 'A' is the sandbox's save directory, the context's first
    int rc;
};

struct PathCase {
    const char *what;
    std::vector<PathStep> steps;
    const char *read; // the directories whose deltas a load applies, in order
};

void PrintTo(const PathCase &c, std::ostream *os) {
    *os << c.what;
}

class DeltaPath : public ::testing::TestWithParam<PathCase> {
  protected:
    // Each directory's delta adds its own letter to net.lan.read.
    std::string dir(char name) {
        if (name == 'A')
            return box.savedir();
        std::string path = box.root() + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }

    Sandbox box;
};

TEST_P(DeltaPath, LoadReadsTheDirectoriesKept) {
    const PathCase &c = GetParam();
    uci_context *ctx = box.context();
    box.write("net", "config iface lan\n");
    for (char name : std::string("ABC")) {
        FILE *f = fopen((dir(name) + "/net").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "|net.lan.read='%c'\n", name);
        fclose(f);
    }
    char last = 'A';
    for (const PathStep &step : c.steps) {
        const std::string path = dir(step.dir);
        int rc =
            step.add ? uci_add_delta_path(ctx, path.c_str()) : uci_set_savedir(ctx, path.c_str());
        EXPECT_EQ(rc, step.rc) << (step.add ? "add " : "savedir ") << step.dir;
        if (!step.add)
            last = step.dir;
    }
    EXPECT_EQ(std::string(ctx->savedir), dir(last));
    uci_package *p = nullptr;
    ASSERT_EQ(uci_load(ctx, "net", &p), UCI_OK);
    std::string read;
    uci_option *o = uci_lookup_option(ctx, uci_lookup_section(ctx, p, "lan"), "read");
    if (o) {
        uci_element *e;
        uci_foreach_element(&o->v.list, e) read += e->name;
    }
    EXPECT_EQ(read, c.read);
}

const PathCase path_cases[] = {
    {"a new save directory replaces the old one", {{false, 'B', UCI_OK}}, "B"},
    {"a save directory set twice is read once", {{false, 'B', UCI_OK}, {false, 'B', UCI_OK}}, "B"},
    {"the old save directory added before the new one is set stays",
     {{true, 'A', UCI_ERR_DUPLICATE}, {false, 'B', UCI_OK}},
     "AB"},
    {"an added directory stays before the save directory", {{true, 'C', UCI_OK}}, "CA"},
    {"an added directory stays when the save directory changes",
     {{true, 'C', UCI_OK}, {false, 'B', UCI_OK}},
     "CB"},
    {"an added directory stays after it was the save directory",
     {{true, 'C', UCI_OK}, {false, 'C', UCI_OK}, {false, 'B', UCI_OK}},
     "CB"},
    {"the save directory set again after it was added stays",
     {{true, 'A', UCI_ERR_DUPLICATE}, {false, 'A', UCI_OK}, {false, 'B', UCI_OK}},
     "AB"},
    {"an added directory is listed once",
     {{true, 'C', UCI_OK}, {true, 'C', UCI_ERR_DUPLICATE}},
     "CA"},
};

INSTANTIATE_TEST_SUITE_P(Engine, DeltaPath, ::testing::ValuesIn(path_cases));

} // namespace
