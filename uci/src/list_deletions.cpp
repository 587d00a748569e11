// A run of replayed list deletions on one option, removed in one pass.
#include "list_deletions.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "tree.h"

namespace engine {
namespace {

// The array holds char pointers, so each argument is a pointer to one of them.
int compare_texts(const void *a, const void *b) {
    return strcmp(*(char *const *)a, *(char *const *)b);
}

bool listed(list_deletions *run, const char *value) {
    // Needs values sorted by compare_texts once there are two or more; a lone value is compared
    // directly, without a search.
    if (run->count == 1)
        return strcmp(run->values[0], value) == 0;
    return bsearch(&value, run->values, run->count, sizeof *run->values, compare_texts);
}

} // namespace

list_deletions::~list_deletions() {
    // Applies deletions still pending, so the option must outlive the run.
    list_deletions_flush(this);
    free(values);
}

bool list_deletions_add(list_deletions *run, uci_option *o, const char *value) {
    assert(o && o->type == UCI_TYPE_LIST);
    // For an empty run this flush returns at once.
    if (run->option != o)
        list_deletions_flush(run);
    if (run->count == run->capacity) {
        size_t capacity = run->capacity ? 2 * run->capacity : 16;
        char **grown = (char **)realloc(run->values, capacity * sizeof *grown);
        if (!grown) {
            // A failed realloc leaves the old array intact, so the deletions gathered earlier are
            // still applied; only VALUE's is not.
            list_deletions_flush(run);
            return false;
        }
        run->values = grown;
        run->capacity = capacity;
    }
    char *copy = strdup(value);
    if (!copy) {
        list_deletions_flush(run);
        return false;
    }
    run->values[run->count++] = copy;
    // Set only once a copy is stored, which keeps option NULL while count is 0.
    run->option = o;
    return true;
}

void list_deletions_flush(list_deletions *run) {
    assert((run->option == nullptr) == (run->count == 0));
    assert(run->count <= run->capacity);
    if (!run->count)
        return;
    if (run->count > 1)
        qsort(run->values, run->count, sizeof *run->values, compare_texts);
    uci_element *e, *tmp;
    uci_foreach_element_safe(&run->option->v.list, tmp, e) {
        if (listed(run, e->name))
            item_free(e);
    }
    for (size_t i = 0; i < run->count; i++)
        free(run->values[i]);
    // The array and its capacity stay for the next run.
    run->count = 0;
    run->option = nullptr;
}

} // namespace engine
