/*
 * Fills a scratch configuration directory, opens contexts on it, and looks up or relinks what a
 * context has loaded. Lookups return pointers into the context's own data, so they are usable only
 * while it lives. ListArrangement edits such data in place and must be destroyed before its
 * context.
 */
#include "sandbox.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "files.h"
#include "open_context.h"

namespace rova_test {

std::optional<std::string> take(char *s) {
    if (!s)
        return std::nullopt;
    std::string text(s);
    free(s);
    return text;
}

void Sandbox::install(const std::string &fixture) const {
    std::string text = test_support::read_file(std::string(ROVA_TEST_FIXTURES) + "/" + fixture);
    // An unreadable file also reads as "", so an empty fixture counts as missing.
    if (text.empty())
        ADD_FAILURE() << "missing fixture " << fixture;
    write(fixture, text);
}

Context Sandbox::open() const {
    return Context(test_support::open_context(confdir(), savedir()));
}

uci_ptr resolve(uci_context *ctx, const char *package, const char *section, const char *option) {
    uci_ptr ptr{};
    ptr.package = package;
    ptr.section = section;
    ptr.option = option;
    // UCI_OK alone is not enough: a lookup can succeed with only part of the path found, which the
    // COMPLETE flag rules out.
    if (uci_lookup_ptr(ctx, &ptr, nullptr, false) != UCI_OK ||
        !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE))
        ADD_FAILURE() << "cannot resolve " << package << "." << (section ? section : "") << "."
                      << (option ? option : "");
    return ptr;
}

bool is_loaded(uci_context *ctx, const char *package) {
    uci_element *e;
    uci_foreach_element(&ctx->root, e) {
        if (e->name && std::string_view(e->name) == package)
            return true;
    }
    return false;
}

ListArrangement::ListArrangement(uci_context *ctx, const char *package, const char *section,
                                 const char *option) {
    uci_ptr ptr = resolve(ctx, package, section, option);
    if (!ptr.o || ptr.o->type != UCI_TYPE_LIST) {
        ADD_FAILURE() << option << " is not a list option";
        abort();
    }
    head_ = &ptr.o->v.list;
    uci_element *e;
    uci_foreach_element(head_, e) {
        original_.push_back(e);
    }
}

// Runs before nameless_ is destroyed, so the list no longer reaches those entries when they are
// freed.
ListArrangement::~ListArrangement() {
    link(original_);
}

// With originals a, b, c, the layout "1-0" links b, a nameless entry, a; c is left out but stays
// in original_. Use a digit at most once per layout, since an entry has a single pair of links and
// a repeat would make a cycle. A digit past the last entry makes at() throw.
void ListArrangement::arrange(std::string_view layout) {
    std::vector<uci_element *> entries;
    for (char c : layout) {
        if (c == '-') {
            auto entry = std::make_unique<uci_element>();
            entry->type = UCI_TYPE_ITEM;
            entry->name = nullptr;
            entries.push_back(entry.get());
            nameless_.push_back(std::move(entry));
        } else {
            entries.push_back(original_.at(static_cast<size_t>(c - '0')));
        }
    }
    link(entries);
}

void ListArrangement::link(const std::vector<uci_element *> &entries) {
    uci_list *prev = head_;
    for (uci_element *e : entries) {
        prev->next = &e->list;
        e->list.prev = prev;
        prev = &e->list;
    }
    // Closes the ring; with no entries the head points to itself, an empty list.
    prev->next = head_;
    head_->prev = prev;
}

} // namespace rova_test
