/*
 * Generates configuration text, writes it into a scratch directory and creates contexts that read
 * and save there. A caller builds the text, stores it with write_package under a package name,
 * then loads that name through a context from new_context. Set-up errors end the process through
 * fail instead of being returned.
 */
#include "fixture.h"

#include <uci.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace bench {

// Leaves through std::exit, which still destroys static objects, so a workspace held in a static
// is cleaned up; local objects are not destroyed.
void fail(const std::string &what) {
    std::fprintf(stderr, "bench fixture: %s\n", what.c_str());
    std::exit(2);
}

namespace {

// BENCH_TMPDIR wins without being checked. Otherwise /dev/shm must be a writable directory, or
// /tmp is used.
std::string temp_parent() {
    if (const char *dir = std::getenv("BENCH_TMPDIR"))
        return dir;
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

} // namespace

Workspace::Workspace() : ScratchDir("rova-bench", temp_parent()) {}

std::size_t Workspace::write_package(const std::string &name, const std::string &text) const {
    std::string path = conf_path(name);
    if (!test_support::write_file(path, text))
        fail("cannot write " + path);
    return text.size();
}

// The caller owns the context and releases it with uci_free_context.
uci_context *Workspace::new_context() const {
    uci_context *ctx = uci_alloc_context();
    if (!ctx)
        fail("uci_alloc_context failed");
    // The save directory goes last on the delta path; the default one stays
    // in front of it, so package names are chosen not to collide with
    // anything a real system keeps there.
    if (uci_set_confdir(ctx, confdir().c_str()) != 0 ||
        uci_set_savedir(ctx, savedir().c_str()) != 0 || uci_set_conf2dir(ctx, "") != 0)
        fail("cannot point a context at " + root());
    return ctx;
}

std::string section_name(int i) {
    // The longest 32-bit int takes 11 characters, so with the s and the terminator 13 of the 16
    // bytes are used.
    char buf[16];
    std::snprintf(buf, sizeof buf, "s%d", i);
    return buf;
}

std::string scaling_package_name(int sections) {
    return "rovabench" + std::to_string(sections);
}

std::string scaling_package_text(int sections) {
    std::string text;
    // Only a starting capacity to limit reallocations; the string still grows if sections run
    // longer.
    text.reserve(static_cast<std::size_t>(sections) * 240);
    char buf[512];
    for (int i = 0; i < sections; ++i) {
        int n = std::snprintf(buf, sizeof buf,
                              "config %s '%s'\n"
                              "\toption ifname 'eth%d.%d'\n"
                              "\toption proto '%s'\n"
                              "\toption ipaddr '10.%d.%d.1'\n"
                              "\toption netmask '255.255.255.0'\n"
                              "\toption gateway '10.%d.%d.254'\n"
                              "\toption mtu '%d'\n"
                              "\toption enabled '%d'\n"
                              "\toption descr 'Generated section number %d'\n"
                              "\n",
                              kSectionTypes[i % 2], section_name(i).c_str(), i % 4, i,
                              i % 3 ? "static" : "dhcp", (i >> 8) & 255, i & 255, (i >> 8) & 255,
                              i & 255, 1280 + i % 221, i % 2, i);
        // snprintf returns the length the full text needs, so a longer template must still fit buf
        // or this would read past it.
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Types alternate from interface, so 1000 sections give 500 of each type.
std::string comparison_package_text(int sections) {
    std::string text;
    char buf[512];
    for (int i = 0; i < sections; ++i) {
        int n = std::snprintf(buf, sizeof buf,
                              "config %s '%s'\n"
                              "\toption ifname 'eth0.%d'\n"
                              "\toption mtu '1500'\n"
                              "\toption descr 'Compared section %d'\n"
                              "\tlist dns '10.0.0.1'\n"
                              "\tlist dns '10.0.0.2'\n"
                              "\tlist dns '10.0.0.3'\n"
                              "\n",
                              kSectionTypes[i % 2], section_name(i).c_str(), i, i);
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace bench
