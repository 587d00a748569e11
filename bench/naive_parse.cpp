// The simplest parser that builds a tree from config text, as the yardstick
// of a load: read line by line with getline, split into words with the
// quoting rules a config file uses most (single and double quotes,
// backslashes), one malloc per node and per string.
#include "naive_parse.h"

#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

namespace {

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

} // namespace

Node *naive_parse(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f)
        fail(std::string("cannot open ") + path);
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

} // namespace bench
