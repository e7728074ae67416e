# The fuzz build (BRASSWICK_FUZZ=ON, the asan preset): clang with libFuzzer on top of the
# AddressSanitizer and UndefinedBehaviorSanitizer build of BRASSWICK_SANITIZE. Every library is
# instrumented for coverage, so the same objects serve the tests and the fuzz targets; only the
# fuzz targets link the fuzzer's own main (elsewhere the sanitizer runtime takes the coverage
# callbacks and does nothing with them).
option(BRASSWICK_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

if(BRASSWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRASSWICK_FUZZ needs clang (use the asan preset)")
  endif()
  if(NOT "address" IN_LIST BRASSWICK_SANITIZE OR NOT "undefined" IN_LIST BRASSWICK_SANITIZE)
    message(FATAL_ERROR "BRASSWICK_FUZZ runs under BRASSWICK_SANITIZE 'address;undefined'")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link -O1)
endif()
