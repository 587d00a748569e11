// A merge's loan of sections: while a commit builds the merged package
// from the file on disk, each section read that holds what one of the
// caller's sections holds is replaced by the caller's own record (see
// "borrowed sections" in tree.h), so that the two packages are not both
// whole in memory.  The loan's journal lets a failed commit hand every
// borrowed section back where it was, allocating nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <uci.h>

#include "tree.h"

namespace engine {

struct section_loan {
    struct entry {
        uci_section *section;
        uci_list *after; // its predecessor in the lender's list when taken
    };
    // The lender's anonymous sections by what they hold, made once
    // sections read keep missing the ones that come in order (see
    // loan.cpp).
    struct content_pool {
        bool made = false;
        uint32_t slots = 0; // a power of two, or 0: no section to take
        int shift = 0;      // 32 - log2(slots)
        uint32_t *keys = nullptr;
        uint32_t *heads = nullptr; // per slot, the chain's first not passed yet
        uci_section **sections = nullptr;
        uint32_t *next = nullptr; // per section, the next of its chain
    };
    uci_package *lender = nullptr;
    entry *entries = nullptr;
    // Per entry, once a section was borrowed under another name or renamed
    // while lent: the name it had; empty for the others.
    char (*own_names)[anon_name_size] = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    uint32_t misses = 0; // anonymous sections read that nothing in order held
    content_pool pool;
    // The section being read while it holds what some of the lender's
    // sections hold as far as it was read (see loan_start): its options are
    // not built meanwhile.  Per such section, the last of its options read
    // (its options' head before any) and, in a list, the last entry.
    struct match {
        uci_section *section = nullptr; // NULL once it differs
        uci_list *option = nullptr;
        uci_list *item = nullptr;
    };
    uci_section *reading = nullptr;
    match matches[3];

    section_loan() = default;
    section_loan(const section_loan &) = delete;
    section_loan &operator=(const section_loan &) = delete;
    // A loan neither settled nor returned is returned.
    ~section_loan();
};

// Opens a loan from LENDER, with room to journal all of its sections.
// False when out of memory.
bool loan_open(section_loan *l, uci_package *lender);

// FRESH, a section just added to the borrowing package (no options yet), is
// read from now on against the lender's sections it may turn out to hold
// what they hold: the one a load names like it and, for an anonymous one,
// the anonymous ones after the section lent last and after the one named
// like it (where the file goes on after another writer added or removed a
// section).  Until it differs from all of them, its options are not built.
void loan_start(section_loan *l, uci_section *fresh);

// An option statement (a list entry when IS_LIST; VALUE as a load would
// store it) read for S, the open section.  While S still holds what one of
// the lender's sections holds, *ABSORBED is set: nothing is to be built.
// Otherwise what was read of S before is built and the caller builds the
// statement.  UCI_ERR_MEM when out of memory.
int loan_option(section_loan *l, uci_section *s, const char *name, const char *value, bool is_list,
                bool *absorbed);

// S, the open section, changes otherwise (it is reopened): what was read of
// it is built.  UCI_ERR_MEM when out of memory.
int loan_build(section_loan *l, uci_section *s);

// S, a section just read complete into the borrowing package: a section of
// the lender that holds what S holds (same type, anonymity, and the same
// options, values and list entries in the same order) and is still the
// lender's takes S's place, and S is freed.  That is the section S was read
// against that it held to the end, or the one a load names like S, or else,
// for an anonymous S, an anonymous section of the lender holding the same
// (the one after the section lent last or after the one named like S, or,
// once those keep missing, the first of them holding the same).  One that
// takes another name than its own takes S's, which must then have the
// length of its own.  UCI_ERR_MEM when out of memory (S is built).
int loan_offer(section_loan *l, uci_section *s);

// The name S, a section borrowed through L, has in its lender.
const char *loan_own_name(const section_loan *l, uci_section *s);

// S, a section borrowed through L, takes NAME in the borrowing package: when
// NAME has the length of S's, it is written over it, S's own name being
// journaled for the loan's end.  False when it is not (another length, out
// of memory): S must then be copied first.
bool loan_rename(section_loan *l, uci_section *s, const char *name);

// The commit failed: every borrowed section goes back to the lender where
// it was, under its own name, in reverse order, and the lender is as
// before the loan.  The borrower keeps its own records only.  Allocates
// nothing.
void loan_return(section_loan *l);

// The commit succeeded: sections still in the borrower are its own, under
// the names they have there; those it replaced by copies or removed are
// freed.
void loan_settle(section_loan *l);

} // namespace engine
