// Owners that release what they hold when they go out of scope: a file
// descriptor, a stdio stream, a directory stream, a malloc'd block, a
// record with its own free function (holder).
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

// Holds a T and frees it with FREE (which takes NULL) when it goes out of
// scope: the owner of any record with a free function of its own.
template <typename T, void (*Free)(T *)> struct holder {
    T *held = nullptr;

    holder() = default;
    explicit holder(T *block) : held(block) {}
    holder(const holder &) = delete;
    holder &operator=(const holder &) = delete;
    ~holder() { Free(held); }
    T *release() {
        T *block = held;
        held = nullptr;
        return block;
    }
};

template <typename T> void free_block(T *block) {
    free(block);
}

// A malloc'd block.
template <typename T> using heap_holder = holder<T, free_block<T>>;

} // namespace engine
