/*
 * Runs a fuzz harness once over each file named on the command line, or
 * over each file of each directory named (in name order), so that seeds
 * and saved crash inputs are ordinary test cases without libFuzzer.
 */
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            perror(argv[i]);
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(argv[i]);
            continue;
        }
        std::vector<std::string> names;
        if (DIR *d = opendir(argv[i])) {
            while (struct dirent *e = readdir(d)) {
                std::string path = std::string(argv[i]) + "/" + e->d_name;
                if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    names.push_back(path);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        files.insert(files.end(), names.begin(), names.end());
    }
    for (const std::string &path : files) {
        std::string data;
        if (!test_support::read_file(path, &data)) {
            perror(path.c_str());
            return 2;
        }
        fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return files.empty() ? 1 : 0;
}
