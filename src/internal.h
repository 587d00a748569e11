// Helpers shared by librova's entry points: the lookup request, refusals,
// the storability of changes, and reading the value that a lookup
// resolved.  What every call runs is defined here, to be inlined into the
// entry points: it is librova's whole cost per call over libuci's own
// (called instead, add_option, delete of a section and the string and
// number reads pass 1.10x raw libuci).
#ifndef ROVA_INTERNAL_H
#define ROVA_INTERNAL_H

#include <stddef.h>
#include <string.h>
#include <uci.h>

#include "names.h"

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
inline void refuse(struct uci_context *ctx) {
    if (ctx)
        ctx->err = UCI_ERR_INVAL;
}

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
[[gnu::always_inline]] inline lookup_outcome resolve(struct uci_context *ctx, struct uci_ptr &ptr,
                                                     const request &req, char *path = nullptr) {
    ptr = uci_ptr{};
    ptr.package = req.package;
    ptr.section = req.section;
    ptr.option = req.option;
    ptr.value = req.value;
    if (uci_lookup_ptr(ctx, &ptr, path, path != nullptr) != UCI_OK)
        return lookup_outcome::failed;
    return (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) ? lookup_outcome::complete
                                                      : lookup_outcome::incomplete;
}

// resolve by names, after refusing a request whose package is not a
// package name.
[[gnu::always_inline]] inline lookup_outcome lookup(struct uci_context *ctx, struct uci_ptr &ptr,
                                                    const request &req) {
    if (!is_package_name(req.package)) {
        refuse(ctx);
        return lookup_outcome::refused;
    }
    return resolve(ctx, ptr, req);
}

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

// The number held in an enum field of a libuci record, read as the int it
// is in C.  A record may hold any number there; loaded as the C++ enum, a
// number outside the enumeration's range would be undefined.  So the field
// is read as an int that may alias it: one load, where a memcpy of the four
// bytes stays a call on mipsel at -Os.
template <typename Enum> int stored_number(const Enum &field) {
    static_assert(sizeof(Enum) == sizeof(int), "libuci's enums are ints");
    typedef int __attribute__((may_alias)) aliasing_int;
    return *reinterpret_cast<const aliasing_int *>(&field);
}

// Classifies what a complete lookup resolved: a section's type, a string
// option's text, a list option's entries, or nothing.
[[gnu::always_inline]] inline resolved_value read_value(struct uci_ptr &ptr) {
    constexpr resolved_value nothing{value_kind::none, nullptr, nullptr};

    if (!ptr.last)
        return nothing;
    int element_type = stored_number(ptr.last->type);
    if (element_type == UCI_TYPE_SECTION) {
        const char *type = uci_to_section(ptr.last)->type;
        return type ? resolved_value{value_kind::text, type, nullptr} : nothing;
    }
    if (element_type != UCI_TYPE_OPTION || !ptr.o)
        return nothing;
    int option_type = stored_number(ptr.o->type);
    if (option_type == UCI_TYPE_STRING) {
        const char *text = ptr.o->v.string;
        return text ? resolved_value{value_kind::text, text, nullptr} : nothing;
    }
    if (option_type == UCI_TYPE_LIST)
        return resolved_value{value_kind::list, nullptr, &ptr.o->v.list};
    return nothing;
}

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
