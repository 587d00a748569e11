// Helpers shared by librova's entry points: the lookup request, the name
// rules, refusals, and reading the value that a lookup resolved.
#ifndef ROVA_INTERNAL_H
#define ROVA_INTERNAL_H

#include <stddef.h>
#include <uci.h>

// The entry points are the only symbols with default visibility.  Being
// interposable, calls from one entry point to another go through the
// exported name, as a caller's would.
#pragma GCC visibility push(default)
#include "rova.h"
#pragma GCC visibility pop

namespace rova {

// The message prefix, the library's only text of its own that is printed.
inline constexpr const char message_prefix[] = "rova";

// What a lookup request names; section, option and value may be NULL.
struct request {
    const char *package;
    const char *section;
    const char *option;
    const char *value;
};

// Records a request that librova refuses before any libuci call as an
// invalid argument in the context, as libuci records its own errors, so
// that cli_perror prints it.  A NULL context has nowhere to keep it.
void refuse(struct uci_context *ctx);

// Whether libuci accepts the package name and it names a file in the
// configuration directory itself: non-empty printable ASCII without space,
// no '/' anywhere and no leading '.' (so no path, no "." or "..", no
// hidden file).
bool is_package_name(const char *name);

// A package name that also holds neither '.' nor '=', which would make a
// path text split into other names or end in a value.
bool is_path_package_name(const char *name);

enum class lookup_outcome {
    refused,    // not a package name: refused, libuci was not called
    failed,     // uci_lookup_ptr returned an error, kept in the context
    incomplete, // the named section or option does not exist
    complete,
};

// Clears ptr, stores the request's texts and resolves them with
// uci_lookup_ptr, for a request whose package name the caller has already
// found to be a package name.  With path, the path text is resolved
// instead, with extended section references allowed.  Never refused.
lookup_outcome resolve(struct uci_context *ctx, struct uci_ptr &ptr, const request &req,
                       char *path = nullptr);

// resolve by names, after refusing a request whose package is not a
// package name.
lookup_outcome lookup(struct uci_context *ctx, struct uci_ptr &ptr, const request &req);

// removal: changes that store no new name or value (list entry removal,
// deletion).
enum class change_kind { removal, set, list_add };

// Whether libuci would keep what a set or list addition stores, as it is
// and across a commit and a reload: section and option names must be
// valid names, a section type a type that the file format reads back
// unquoted as the same type, and a value valid text.  NULL texts are left
// for libuci to refuse.  Removals are always passed on.
bool is_storable(const request &req, change_kind kind);

enum class value_kind { none, text, list };

struct resolved_value {
    value_kind kind;
    const char *text;      // kind text: a section type or string value
    struct uci_list *list; // kind list: the option's entries
};

// Classifies what a complete lookup resolved: a section's type, a string
// option's text, a list option's entries, or nothing.
resolved_value read_value(struct uci_ptr &ptr);

// The texts of a list's named entries (those whose name is not NULL), in
// list order: for (const char *name : named_entries(list)).
class named_entries {
  public:
    explicit named_entries(struct uci_list *list) : head_(list) {}

    class iterator {
      public:
        iterator(struct uci_list *head, struct uci_list *at) : head_(head), at_(named_from(at)) {}
        const char *operator*() const { return list_to_element(at_)->name; }
        iterator &operator++() {
            at_ = named_from(at_->next);
            return *this;
        }
        bool operator!=(const iterator &other) const { return at_ != other.at_; }

      private:
        // The first entry from at on that has a name, or the head.
        struct uci_list *named_from(struct uci_list *at) const {
            while (at != head_ && !list_to_element(at)->name)
                at = at->next;
            return at;
        }

        struct uci_list *head_;
        struct uci_list *at_;
    };

    iterator begin() const { return iterator(head_, head_->next); }
    iterator end() const { return iterator(head_, head_); }

  private:
    struct uci_list *head_;
};

// Joins the list's named entries by single spaces into buf, of size bytes,
// and returns the bytes that the joined text takes with its terminator (1
// for a list without a named entry).  When that is more than size, buf
// holds no text: join again into a buffer of the size returned.
size_t join_entries(struct uci_list *list, char *buf, size_t size);

} // namespace rova

#endif
