// A run of replayed list deletions on one option, removed in one pass.
//
// Each deletion removes every entry equal to its value, so deleting them
// one at a time reads the whole list once per deletion.  Deletions only
// remove, so a run of them on one list leaves what removing every entry
// equal to any of their values leaves, in the same order: the run keeps
// the values and removes them at once when the replay reaches a line that
// is not another deletion on the same option, or its end.
//
// Rules:
//  1. option is NULL exactly when count is 0.
//  2. values[0..count) are malloc'd copies; capacity >= count.
//  3. Nothing but the run's deletions has changed option's list since the
//     first of them: whoever applies any other change flushes the run first.
#pragma once

#include <stddef.h>
#include <uci.h>

namespace engine {

struct list_deletions {
    uci_option *option = nullptr;
    char **values = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    list_deletions() = default;
    list_deletions(const list_deletions &) = delete;
    list_deletions &operator=(const list_deletions &) = delete;
    ~list_deletions();
};

// Adds the deletion of VALUE from the list option O to RUN, flushing RUN
// first when it holds another option's.  False when out of memory (RUN
// is then flushed).
bool list_deletions_add(list_deletions *run, uci_option *o, const char *value);

// Removes the entries of RUN's values from its option; RUN is then empty.
void list_deletions_flush(list_deletions *run);

} // namespace engine
