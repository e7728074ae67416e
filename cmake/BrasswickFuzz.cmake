# The fuzz build (BRASSWICK_FUZZ=ON, preset "fuzz"): clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Every library is instrumented for coverage; only the fuzz targets
# link the fuzzer's own main. Undefined behaviour stops the run like any other crash.
option(BRASSWICK_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

if(BRASSWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRASSWICK_FUZZ needs clang (use the fuzz preset)")
  endif()
  if(BRASSWICK_SANITIZE)
    message(FATAL_ERROR "BRASSWICK_FUZZ brings its own sanitizers; leave BRASSWICK_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
