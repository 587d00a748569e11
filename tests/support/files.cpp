/*
 * Reads and writes files whole, and deletes directory trees from the leaves up.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

bool read_file(const std::string &path, std::string *content) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    content->clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        content->append(buf, static_cast<size_t>(n));
    close(fd);
    // read gives 0 at the end of the file and -1 on an error, when content keeps the part already
    // read.
    return n == 0;
}

std::string read_file(const std::string &path) {
    std::string content;
    return read_file(path, &content) ? content : std::string();
}

bool write_file(const std::string &path, std::string_view text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here; it runs first
    // so that the file is closed after a short write too.
    return fclose(f) == 0 && written;
}

void remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    // Listing a directory and unlinking its entries need these permissions; rmdir below succeeds
    // only once it is empty.
    chmod(path.c_str(), 0700);
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                remove_tree(path + "/" + e->d_name);
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

} // namespace test_support
