/*
 * What the fuzz harnesses share: a scratch configuration directory of the
 * process, contexts pointed at it, splitting an input into records and
 * fields, and the checks that end a run with abort() when a package or a
 * file is not whole.
 */
#ifndef ROVA_FUZZ_HARNESS_H
#define ROVA_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <uci.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// Records are separated by 0x1e and a record's fields by 0x1f, so that any
// other byte, newlines and quotes included, can appear in a field.
constexpr char kRecordSeparator = '\x1e';
constexpr char kFieldSeparator = '\x1f';

std::vector<std::string> split(const std::string &text, char separator);

// The process's scratch directory, made on first use and removed at exit,
// with conf/ and save/ under it.
const std::string &scratch();
std::string confdir();
std::string savedir();

// Empties conf/ and save/, then writes conf/NAME for each pair.
void reset_files(const std::vector<std::pair<std::string, std::string>> &configs);

// A context on the scratch directories, without the system's override
// directory; aborts when it cannot be made.
uci_context *open_context();

// Runs the change that OP names on what PTR resolved (s set, a add_list,
// d del_list, x delete, r rename, o reorder with the value as position,
// w save, v revert); any other letter does nothing.
void run_change(uci_context *ctx, char op, uci_ptr &ptr);

// Prints the fault and the input's record, then aborts: a finding.
[[noreturn]] void fault(const char *what, const std::string &detail);

// Every package of ctx whole (named, typed, linked back), and its export
// parsing back to the same text.
void check_loaded(uci_context *ctx);

// conf/NAME parses, and no temporary file is left in conf/.
void check_files(const char *name);

// What a fresh context (made by make_context) loads for p's name equals
// the export of p: a commit that succeeded left in memory what it wrote.
void check_same_as_disk(uci_context *ctx, uci_package *p,
                        uci_context *(*make_context)() = open_context);

} // namespace fuzz

#endif
