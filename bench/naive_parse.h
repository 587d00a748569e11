// A naive parse of a config file: the yardstick that a load of a big file
// is compared with.
#ifndef BENCH_NAIVE_PARSE_H
#define BENCH_NAIVE_PARSE_H

namespace bench {

struct Node {
    Node *next;
    Node *children; // a section's options
    char *name;
    char *value; // a section's type, an option's value
};

// Sections of the file at PATH in file order, each with its options and
// lists; stops the run when the file cannot be read.
Node *naive_parse(const char *path);
void free_tree(Node *n);

} // namespace bench

#endif
