// Which libuci the test program runs on (ROVA_TEST_UCI): the project's
// engine, or a real libuci, whose known faults the tests expect where they
// meet them.
#ifndef ROVA_TEST_BACKEND_H
#define ROVA_TEST_BACKEND_H

namespace rova_test {

inline constexpr bool on_reference_libuci = ROVA_TEST_ON_REFERENCE;

} // namespace rova_test

#endif
