// A merge's loan of sections: while a commit builds the merged package
// from the file on disk, each section read that holds what the caller's
// section of the same name holds is replaced by the caller's own record
// (see "borrowed sections" in tree.h), so that the two packages are not
// both whole in memory.  The loan's journal lets a failed commit hand
// every borrowed section back where it was, allocating nothing.
#pragma once

#include <stddef.h>
#include <uci.h>

namespace engine {

struct section_loan {
    struct entry {
        uci_section *section;
        uci_list *after; // its predecessor in the lender's list when taken
    };
    uci_package *lender = nullptr;
    entry *entries = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    section_loan() = default;
    section_loan(const section_loan &) = delete;
    section_loan &operator=(const section_loan &) = delete;
    // A loan neither settled nor returned is returned.
    ~section_loan();
};

// Opens a loan from LENDER, with room to journal all of its sections.
// False when out of memory.
bool loan_open(section_loan *l, uci_package *lender);

// S, a section just read complete into the borrowing package: when the
// lender's section that a load names like S (same name, type, anonymity,
// and the same options, values and list entries in the same order) is
// still the lender's, it takes S's place and S is freed.  Returns the
// section in S's place.
uci_section *loan_offer(section_loan *l, uci_section *s);

// The commit failed: every borrowed section goes back to the lender where
// it was, in reverse order, and the lender is as before the loan.  The
// borrower keeps its own records only.  Allocates nothing.
void loan_return(section_loan *l);

// The commit succeeded: sections still in the borrower are its own, those
// it replaced by copies or removed are freed.
void loan_settle(section_loan *l);

} // namespace engine
