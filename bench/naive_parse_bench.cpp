// uci_load of an 8 MB package against a naive parse of the same text: read
// line by line with getline, split into words with the quoting rules a
// config file uses most (single and double quotes, backslashes), and build a
// plain tree with one malloc per node and per string.  The ratio says how
// far the engine is from the simplest parser that builds a tree; neither
// side's freeing is timed.  Prints one JSON object.
//
//   naive_parse_bench [MB]   (default 8)
#include "fixture.h"

#include <uci.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Node {
    Node *next;
    Node *children; // a section's options
    char *name;
    char *value; // a section's type, an option's value
};

// The next word of LINE at *POS, unquoted into a new block; NULL at the end
// of the line or at a comment.
char *next_word(const char *line, size_t *pos) {
    size_t i = *pos;
    while (line[i] == ' ' || line[i] == '\t')
        i++;
    if (!line[i] || line[i] == '\n' || line[i] == '#')
        return nullptr;
    std::string word;
    char quote = 0;
    for (; line[i] && line[i] != '\n'; i++) {
        char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && line[i + 1])
                word += line[++i];
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            break;
        } else if (c == '\\' && line[i + 1]) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    *pos = i;
    return strdup(word.c_str());
}

Node *new_node(char *name, char *value) {
    Node *n = static_cast<Node *>(std::malloc(sizeof(Node)));
    *n = Node{nullptr, nullptr, name, value};
    return n;
}

// Sections in file order, each with its options and lists.
Node *naive_parse(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f)
        bench::fail(std::string("cannot open ") + path);
    Node *first = nullptr, **last = &first, *section = nullptr, **option = nullptr;
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
        size_t pos = 0;
        char *keyword = next_word(line, &pos);
        if (!keyword)
            continue;
        char *a = next_word(line, &pos);
        char *b = a ? next_word(line, &pos) : nullptr;
        if (std::strcmp(keyword, "config") == 0 && a) {
            section = *last = new_node(b, a);
            last = &section->next;
            option = &section->children;
        } else if (section && a) {
            *option = new_node(a, b);
            option = &(*option)->next;
        } else {
            std::free(a);
            std::free(b);
        }
        std::free(keyword);
    }
    std::free(line);
    std::fclose(f);
    return first;
}

void free_tree(Node *n) {
    while (n) {
        Node *next = n->next;
        free_tree(n->children);
        std::free(n->name);
        std::free(n->value);
        std::free(n);
        n = next;
    }
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    double mb = argc > 1 ? std::atof(argv[1]) : 8;
    int sections = static_cast<int>(mb * 1048576 / 240);
    bench::Workspace ws;
    std::size_t bytes = ws.write_package("naive", bench::scaling_package_text(sections));
    std::string path = ws.confdir() + "/naive";
    uci_context *ctx = ws.new_context();
    double load = 1e9, naive = 1e9;
    // Best of several runs, alternating, so both meet the same machine.
    for (int run = 0; run < 7; run++) {
        auto start = std::chrono::steady_clock::now();
        uci_package *p = nullptr;
        if (uci_load(ctx, "naive", &p) != UCI_OK)
            bench::fail("uci_load failed");
        double t = seconds(start);
        load = t < load ? t : load;
        uci_unload(ctx, p);
        start = std::chrono::steady_clock::now();
        Node *tree = naive_parse(path.c_str());
        t = seconds(start);
        naive = t < naive ? t : naive;
        free_tree(tree);
    }
    uci_free_context(ctx);
    std::printf("{\"text_bytes\": %zu, \"sections\": %d, \"load_ns\": %.0f, \"naive_ns\": %.0f, "
                "\"ratio\": %.3f}\n",
                bytes, sections, load * 1e9, naive * 1e9, load / naive);
    return 0;
}
