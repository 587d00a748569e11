// Keeps a computed value alive so the compiler cannot drop the work that
// produced it.
#ifndef BENCH_KEEP_H
#define BENCH_KEEP_H

namespace bench {

template <class T> inline void keep(const T &value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

} // namespace bench

#endif
