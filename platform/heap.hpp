// Handing freed heap memory back to the system.
#pragma once

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NR_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NR_OWN_ALLOCATOR 1
#endif
#endif

namespace platform {

// Returns the free pages of glibc's heap to the system, so that the
// footprint after a burst of downloads and decodes is what stays in use.
// Sanitizers bring an allocator of their own: glibc's heap then serves
// nobody, and trimming it from several threads at once, before anything set
// it up, crashes.
inline void release_free_memory() {
#ifndef NR_OWN_ALLOCATOR
    malloc_trim(0);
#endif
}

}  // namespace platform
