#include "store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "delta_replay.h"
#include "error.h"
#include "import.h"
#include "names.h"
#include "origin.h"
#include "tree.h"
#include "util/content_hash.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"

namespace engine {

namespace {

int compare_names(const void *a, const void *b) {
    return strcmp(*(char *const *)a, *(char *const *)b);
}

// The file a package NAME is read from: CONF2DIR/NAME when CONF2DIR is
// set and that exists, else CONFDIR/NAME.  A malloc'd string, NULL when out
// of memory.
char *config_path(uci_context *ctx, const char *name, bool *uses_conf2) {
    *uses_conf2 = false;
    if (ctx->conf2dir) {
        char *path = join_path(ctx->conf2dir, name);
        if (!path)
            return nullptr;
        struct stat st;
        if (stat(path, &st) == 0) {
            *uses_conf2 = true;
            return path;
        }
        free(path);
    }
    return join_path(ctx->confdir, name);
}

// Opens the config file at PATH for parsing: NOTFOUND unless it is a
// regular file (symlinks followed; FIFOs are never waited on), IO when it
// cannot be opened.  On success *file is open, holds a shared lock and
// reads through BUFFER (SIZE bytes), which must outlive it, and *opened is
// the status of the file opened.
int open_config_file(const char *path, char *buffer, size_t size, FILE **file,
                     struct stat *opened) {
    // O_NONBLOCK: a FIFO there must not block the open.  It stays set, since
    // reads of a regular file ignore it.  O_NOCTTY: a terminal there never
    // becomes ours.  The open comes first and the checks follow on what it
    // opened, which leaves no window for a swap.
    fd_holder fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return UCI_ERR_NOTFOUND;
        // Only a regular file that cannot be opened is an I/O error.
        struct stat st;
        return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? UCI_ERR_IO : UCI_ERR_NOTFOUND;
    }
    if (fstat(fd.fd, opened) != 0 || !S_ISREG(opened->st_mode))
        return UCI_ERR_NOTFOUND;
    if (!lock_file(fd.fd, LOCK_SH))
        return UCI_ERR_IO;
    FILE *f = read_stream(fd.fd, buffer, size);
    if (!f)
        return errno_error(UCI_ERR_IO);
    fd.release(); // the stream owns it now
    *file = f;
    return UCI_OK;
}

// The names list_configs collects, freed with it.
struct name_list {
    char **names = nullptr;
    size_t count = 0, capacity = 0;
    size_t text_size = 0; // bytes of the names, terminators included

    name_list() = default;
    name_list(const name_list &) = delete;
    name_list &operator=(const name_list &) = delete;
    ~name_list() {
        for (size_t i = 0; i < count; i++)
            free(names[i]);
        free(names);
    }

    bool add(const char *name) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            char **bigger = (char **)realloc(names, grown * sizeof(char *));
            if (!bigger)
                return false;
            names = bigger;
            capacity = grown;
        }
        names[count] = strdup(name);
        if (!names[count])
            return false;
        text_size += strlen(name) + 1;
        count++;
        return true;
    }

    // One sorted, NULL-terminated block: the array, then the strings.
    char **joined() {
        char **block = (char **)malloc((count + 1) * sizeof(char *) + text_size);
        if (!block)
            return nullptr;
        if (count > 1)
            qsort(names, count, sizeof(char *), compare_names);
        char *text = (char *)(block + count + 1);
        for (size_t i = 0; i < count; i++) {
            size_t len = strlen(names[i]) + 1;
            memcpy(text, names[i], len);
            block[i] = text;
            text += len;
        }
        block[count] = nullptr;
        return block;
    }
};

// Is NAME in the configuration directory something other than a directory?
int is_config_entry(uci_context *ctx, const char *name, bool *entry) {
    heap_holder<char> path(join_path(ctx->confdir, name));
    if (!path.held)
        return UCI_ERR_MEM;
    struct stat st;
    *entry = !(stat(path.held, &st) == 0 && S_ISDIR(st.st_mode));
    return UCI_OK;
}

} // namespace

int check_package_name(const char *name) {
    if (!valid_type(name))
        return UCI_ERR_INVAL;
    if (name[0] == '.' || strchr(name, '/'))
        return UCI_ERR_NOTFOUND;
    return UCI_OK;
}

int load_package(uci_context *ctx, const char *name, uci_package **out) {
    int rc = check_package_name(name);
    if (rc != UCI_OK)
        return rc;
    bool uses_conf2;
    heap_holder<char> path(config_path(ctx, name, &uses_conf2));
    if (!path.held)
        return UCI_ERR_MEM;
    package_holder p;
    struct stat config;
    uint64_t content = 0;
    {
        char buffer[read_buffer_size];
        FILE *opened = nullptr;
        rc = open_config_file(path.held, buffer, sizeof buffer, &opened, &config);
        if (rc != UCI_OK)
            return rc;
        file_holder file(opened); // its close also drops the lock
        rc = parse_package(ctx, file.file, name, &p.held);
        // A read that fails or ends early must not pass for a shorter file.
        if (rc == UCI_OK && (ferror(file.file) || ftello(file.file) != config.st_size))
            return UCI_ERR_IO;
        // What a commit compares the file with: its status alone misses an
        // in-place rewrite of the same size and mtime.
        if (rc == UCI_OK && !content_hash_fd(fileno(file.file), config.st_size, &content))
            return UCI_ERR_IO;
    }
    if (rc != UCI_OK)
        return rc;
    set_origin(p.held, &config, content, true);
    p.held->path = path.release();
    p.held->has_delta = true;
    p.held->uses_conf2 = uses_conf2;
    if (package_find(ctx, name))
        return UCI_ERR_DUPLICATE;
    if (!package_link(p.held))
        return UCI_ERR_MEM;
    rc = replay_deltas(ctx, p.held, &config);
    if (rc != UCI_OK)
        return rc;
    *out = p.release();
    return UCI_OK;
}

int list_configs(uci_context *ctx, char ***list) {
    dir_holder dir(opendir(ctx->confdir));
    if (!dir.dir)
        return errno_error(UCI_ERR_NOTFOUND);
    name_list found;
    size_t matched = 0; // what a "*" pattern matches: an empty directory is "not found"
    while (struct dirent *d = readdir(dir.dir)) {
        const char *name = d->d_name;
        if (name[0] == '.')
            continue;
        matched++;
        if (strchr(name, '.') || !valid_type(name))
            continue;
        bool entry;
        int rc = is_config_entry(ctx, name, &entry);
        if (rc != UCI_OK)
            return rc;
        if (entry && !found.add(name))
            return UCI_ERR_MEM;
    }
    if (matched == 0)
        return UCI_ERR_NOTFOUND;
    char **block = found.joined();
    if (!block)
        return UCI_ERR_MEM;
    *list = block;
    return UCI_OK;
}

} // namespace engine
