#pragma once
// Handing freed memory back to the system. The C library keeps the pages of freed blocks for later
// allocations of the process, so after a big listing or comparison has been let go the process would stay as
// large as at its peak, and the next big piece of work would add to that. Called away from the window's thread,
// after a big release: it walks the allocator's free lists, which takes a few milliseconds.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace freed_memory {

// Returns the unused pages of the allocator's free blocks to the system; nothing where the C library has no
// such call.
inline void giveBack() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace freed_memory
