#include "sandbox.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

} // namespace

Sandbox::Sandbox() {
    char pattern[] = "/tmp/uci-engine-test.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        abort();
    root = dir;
    conf = root + "/conf";
    save = root + "/save";
    mkdir(conf.c_str(), 0755);
    mkdir(save.c_str(), 0755);
}

Sandbox::~Sandbox() {
    if (ctx_)
        uci_free_context(ctx_);
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

uci_context *Sandbox::context() {
    if (!ctx_) {
        ctx_ = uci_alloc_context();
        if (!ctx_)
            abort();
        uci_set_confdir(ctx_, conf.c_str());
        uci_set_savedir(ctx_, save.c_str());
        uci_set_conf2dir(ctx_, nullptr);
    }
    return ctx_;
}

void Sandbox::write(const std::string &name, const std::string &content) const {
    FILE *f = fopen(conf_path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string error_string(uci_context *ctx, const char *prefix) {
    char *text = nullptr;
    uci_get_errorstr(ctx, &text, prefix);
    std::string out = text ? text : "(null)";
    free(text);
    return out;
}

int import_text(uci_context *ctx, const char *name, const std::string &text, uci_package **out,
                bool single) {
    FILE *f = tmpfile();
    if (!f)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    uci_package *p = out ? *out : nullptr;
    int rc = uci_import(ctx, f, name, &p, single);
    fclose(f);
    if (out)
        *out = p;
    return rc;
}

std::string export_text(uci_context *ctx, uci_package *p, bool header) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    if (!f)
        abort();
    uci_export(ctx, f, p, header);
    fclose(f);
    std::string out(buf, size);
    free(buf);
    return out;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int run_bounded(const std::function<int()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status))
        return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
