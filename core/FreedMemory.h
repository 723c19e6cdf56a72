#pragma once

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Hands the memory a long job has freed back to the system. glibc keeps what
// was freed in its arenas (one per worker thread that parsed), hundreds of
// megabytes after a large import.
inline void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Returns the freed memory when the scope ends, however it ends: declared
// first in a command, after everything else of the command is gone.
struct FreedMemoryReturn {
    FreedMemoryReturn() = default;
    FreedMemoryReturn(const FreedMemoryReturn&) = delete;
    FreedMemoryReturn& operator=(const FreedMemoryReturn&) = delete;
    ~FreedMemoryReturn() { ReturnFreedMemory(); }
};
