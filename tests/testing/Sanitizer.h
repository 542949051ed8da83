#ifndef kelvix_testing_Sanitizer_h
#define kelvix_testing_Sanitizer_h

// KELVIX_TEST_ASAN is defined when the test is built with AddressSanitizer (GCC or clang): its allocator
// reserves more address space than any limit would leave, and its quarantine keeps freed memory
// resident, so tests of memory bounds and resident memory are skipped or changed under it.
#if defined(__SANITIZE_ADDRESS__)
#  define KELVIX_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KELVIX_TEST_ASAN 1
#  endif
#endif

#endif
