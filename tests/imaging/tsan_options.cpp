// libvips' worker threads synchronise through GLib, whose futex-based locks
// ThreadSanitizer cannot see in uninstrumented libraries: every libvips
// evaluation on its pool (whole-frame WebP loads) would be reported as
// racing. Only instrumented code, this project's, is checked.
#if defined(__SANITIZE_THREAD__)
#define NR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NR_TSAN 1
#endif
#endif

#ifdef NR_TSAN
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
