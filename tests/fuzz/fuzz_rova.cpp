/*
 * librova's entry points with arbitrary package, section, option and value
 * bytes, against two small packages in the scratch directory.  Each record
 * is an operation letter, then up to four fields (package, section, option,
 * value, separated by 0x1f); a missing field is NULL, except the package,
 * which is then "".
 *
 *   g get_option   c get_option_cfg   l get_option_long   i get_option_int
 *   L get_list_option   a get_list   n count_sections (section = type)
 *   s add_option   I add_option_int   S add_option_llong (value as a number)
 *   + add_list_option   - del_list_option   d delete   C commit   p cli_perror
 *
 * A change that succeeds must read back; a commit that succeeds must leave
 * in memory what it wrote.  In the end both packages are committed, every
 * package must be whole and the files must parse.  The logged commit is left out: it is the same
 * commit and would fill the system log.  Packages named with a '/' are skipped: they are paths on
 * the host, refused by librova (the hostile-input tests check that), and a fault there must not
 * reach outside the scratch directory.
 */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rova.h>

#include "files.h"
#include "support.h"

namespace {

const char kNet[] = "config iface 'lan'\n"
                    "\toption proto 'static'\n"
                    "\toption mtu '1500'\n"
                    "\tlist dns 'a'\n"
                    "\tlist dns 'b'\n"
                    "\n"
                    "config iface\n"
                    "\toption proto 'dhcp'\n"
                    "\n"
                    "config rule\n"
                    "\toption name 'r0'\n";
const char kSys[] = "config system\n\toption hostname 'box'\n";

struct Call {
    char op;
    const char *package;
    const char *section;
    const char *option;
    const char *value;
};

std::string show(const char *s) {
    return s ? std::string("\"") + s + "\"" : "NULL";
}

std::string describe(const Call &c) {
    return std::string(1, c.op) + " " + show(c.package) + " " + show(c.section) + " " +
           show(c.option) + " " + show(c.value);
}

// The entries rova_get_list returns, freed; `list` false when it gave NULL.
std::vector<std::string> list_of(uci_context *ctx, const Call &c, bool *list) {
    int count = -2;
    char **entries = rova_get_list(ctx, c.package, c.section, c.option, &count);
    std::vector<std::string> out;
    *list = entries != nullptr;
    if (!entries && count != 0 && count != -1)
        fuzz::fault("rova_get_list: NULL with a count",
                    describe(c) + " count " + std::to_string(count));
    for (int i = 0; entries && i < count; ++i) {
        if (!entries[i])
            fuzz::fault("rova_get_list: NULL entry", describe(c));
        out.push_back(entries[i]);
        free(entries[i]);
    }
    free(entries);
    return out;
}

void expect_value(uci_context *ctx, const Call &c, const char *want) {
    char *got = rova_get_option(ctx, c.package, c.section, c.option);
    bool same = want ? got && strcmp(got, want) == 0 : got == nullptr;
    if (!same)
        fuzz::fault("a change that succeeded does not read back",
                    describe(c) + " reads " + show(got) + ", want " + show(want));
    free(got);
}

void read_text(uci_context *ctx, const Call &c) {
    char *s = c.op == 'g'   ? rova_get_option(ctx, c.package, c.section, c.option)
              : c.op == 'c' ? rova_get_option_cfg(ctx, c.package, c.section, c.option)
                            : rova_get_list_option(ctx, c.package, c.section, c.option);
    if (s) {
        volatile size_t n = strlen(s);
        (void)n;
    }
    free(s);
}

void run(uci_context *ctx, const Call &c) {
    int rc;
    switch (c.op) {
    case 'g':
    case 'c':
    case 'L':
        read_text(ctx, c);
        return;
    case 'l':
        rova_get_option_long(ctx, c.package, c.section, c.option, -77);
        return;
    case 'i':
        rova_get_option_int(ctx, c.package, c.section, c.option, -77);
        return;
    case 'a': {
        bool list;
        list_of(ctx, c, &list);
        return;
    }
    case 'n': {
        if (uci_package *p = reliab::find_package(ctx, c.package))
            rova_count_sections(p, c.section);
        return;
    }
    case 's':
        rc = rova_add_option(ctx, c.package, c.section, c.option, c.value);
        if (rc == 0 && c.section && c.value && *c.value)
            expect_value(ctx, c, c.value);
        return;
    case 'I':
    case 'S': {
        long long v = c.value ? strtoll(c.value, nullptr, 0) : 0;
        rc = c.op == 'I' ? rova_add_option_int(ctx, c.package, c.section, c.option, (int)v)
                         : rova_add_option_llong(ctx, c.package, c.section, c.option, v);
        if (rc == 0 && c.section && c.option) {
            char want[32];
            snprintf(want, sizeof want, "%lld", c.op == 'I' ? (long long)(int)v : v);
            expect_value(ctx, c, want);
        }
        return;
    }
    case '+':
    case '-': {
        rc = c.op == '+' ? rova_add_list_option(ctx, c.package, c.section, c.option, c.value)
                         : rova_del_list_option(ctx, c.package, c.section, c.option, c.value);
        if (rc != 0 || !c.section || !c.option || !c.value || !*c.value)
            return;
        bool list;
        std::vector<std::string> entries = list_of(ctx, c, &list);
        if (c.op == '+' && (entries.empty() || entries.back() != c.value))
            fuzz::fault("an added list entry is not the last", describe(c));
        for (const std::string &e : entries) {
            if (c.op == '-' && e == c.value)
                fuzz::fault("a removed list entry is still there", describe(c));
        }
        return;
    }
    case 'd':
        rc = rova_delete(ctx, c.package, c.section, c.option);
        if (rc == 0 && c.section)
            expect_value(ctx, c, nullptr);
        return;
    case 'C': {
        std::string file_before = test_support::read_file(fuzz::confdir() + "/" + c.package);
        rc = rova_commit(ctx, c.package);
        if (strchr(c.package, '.') == nullptr && *c.package)
            fuzz::check_files(c.package);
        if (rc == 0) {
            if (uci_package *p = reliab::find_package(ctx, c.package))
                fuzz::check_same_as_disk(ctx, p);
        } else if (test_support::read_file(fuzz::confdir() + "/" + c.package) != file_before) {
            fuzz::fault("failed commit changed the config file", describe(c));
        }
        return;
    }
    case 'p':
        cli_perror(ctx, c.section ? c.section : "fz");
        return;
    default:
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::reset_files({{"net", kNet}, {"sys", kSys}});
    uci_context *ctx = fuzz::open_context();
    std::string input(reinterpret_cast<const char *>(data), size);
    for (const std::string &record : fuzz::split(input, fuzz::kRecordSeparator)) {
        if (record.empty())
            continue;
        std::vector<std::string> f = fuzz::split(record.substr(1), fuzz::kFieldSeparator);
        if (f[0].find('/') != std::string::npos)
            continue;
        auto field = [&](size_t i) { return i < f.size() ? f[i].c_str() : nullptr; };
        run(ctx, Call{record[0], f[0].c_str(), field(1), field(2), field(3)});
    }
    // Whatever the records changed is committed in the end.
    for (const char *name : {"net", "sys"})
        run(ctx, Call{'C', name, nullptr, nullptr, nullptr});
    fuzz::check_loaded(ctx);
    for (const char *name : {"net", "sys"})
        fuzz::check_files(name);
    uci_free_context(ctx);
    return 0;
}
