// Owners that release what they hold when they go out of scope: a file
// descriptor, a stdio stream, a directory stream, a malloc'd block.
// release() hands the resource over and leaves the holder empty.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace engine {

struct fd_holder {
    int fd = -1;

    fd_holder() = default;
    explicit fd_holder(int held) : fd(held) {}
    fd_holder(const fd_holder &) = delete;
    fd_holder &operator=(const fd_holder &) = delete;
    ~fd_holder() {
        if (fd >= 0)
            close(fd);
    }
    int release() {
        int held = fd;
        fd = -1;
        return held;
    }
};

struct file_holder {
    FILE *file = nullptr;

    file_holder() = default;
    explicit file_holder(FILE *held) : file(held) {}
    file_holder(const file_holder &) = delete;
    file_holder &operator=(const file_holder &) = delete;
    ~file_holder() {
        if (file)
            fclose(file);
    }
};

struct dir_holder {
    DIR *dir = nullptr;

    explicit dir_holder(DIR *held) : dir(held) {}
    dir_holder(const dir_holder &) = delete;
    dir_holder &operator=(const dir_holder &) = delete;
    ~dir_holder() {
        if (dir)
            closedir(dir);
    }
};

template <typename T> struct heap_holder {
    T *block = nullptr;

    heap_holder() = default;
    explicit heap_holder(T *held) : block(held) {}
    heap_holder(const heap_holder &) = delete;
    heap_holder &operator=(const heap_holder &) = delete;
    ~heap_holder() { free(block); }
    T *release() {
        T *held = block;
        block = nullptr;
        return held;
    }
};

} // namespace engine
