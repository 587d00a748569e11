// The names a load gives anonymous sections: "cfg", the section's number
// in its package as two or more hex digits, and four hex digits of a hash
// of its type.
#pragma once

namespace engine {

// Room for a generated name: "cfg", up to 8 and 4 hex digits, NUL.
constexpr int anon_name_size = 16;

// The name of the COUNTER-th section (from 1) when it is anonymous and of
// TYPE.  OUT holds at least anon_name_size bytes.
void anonymous_name(char *out, int counter, const char *type);

// The counter of a name that anonymous_name could make, or 0.
int generated_counter(const char *name);

} // namespace engine
