# Helpers shared by every subsystem, test and benchmark target.

# A sanitizer build runs the tests of one label only and builds no test program without a case
# of that label, nor the game program unless such a test needs it: the ThreadSanitizer build the
# tests that start threads ("threads"), the AddressSanitizer build those that need no display
# ("headless"). Empty in every other build. (The AddressSanitizer build also makes and runs one
# window test, label "asan", that plays the program through: tests/program/gl.)
set(BRASSWICK_ONLY_LABEL "")
if(BRASSWICK_SANITIZE STREQUAL "thread")
  set(BRASSWICK_ONLY_LABEL threads)
elseif("address" IN_LIST BRASSWICK_SANITIZE)
  set(BRASSWICK_ONLY_LABEL headless)
endif()

if(BRASSWICK_SANITIZE)
  string(REPLACE ";" "," _bw_sanitizers "${BRASSWICK_SANITIZE}")
  add_compile_options(-fsanitize=${_bw_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_bw_sanitizers})
  # Undefined behaviour stops the program (and fails its test) instead of printing and going on.
  if("undefined" IN_LIST BRASSWICK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fno-sanitize-recover=undefined)
  endif()
  # In the AddressSanitizer build every local variable left without a value holds a fixed byte
  # pattern (floats read as NaN) instead of whatever the stack held before, so a read of it fails
  # the same way in every run instead of by luck.
  if("address" IN_LIST BRASSWICK_SANITIZE)
    add_compile_options(-ftrivial-auto-var-init=pattern)
  endif()
endif()

# How long CTest lets one test case run before it ends it. Sanitized code runs several times
# slower, and on a busy machine slower still: its cases get three times as long.
set(BRASSWICK_TEST_TIMEOUT 300)
if(BRASSWICK_SANITIZE)
  set(BRASSWICK_TEST_TIMEOUT 900)
endif()

# Warnings apply to our own code only; dependencies come in as SYSTEM includes.
function(brasswick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# brasswick_library(<name> [SUBFOLDERS <folder>...]) builds one library from the .cpp files of
# the calling folder and of the named subfolders, which group its files by what they do. Headers
# are public to its users by their path below src/: "<folder>/<Header>.h",
# "<folder>/<subfolder>/<Header>.h".
function(brasswick_library name)
  cmake_parse_arguments(ARG "" "" "SUBFOLDERS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(_sub IN LISTS ARG_SUBFOLDERS)
    file(GLOB _sub_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.cpp")
    list(APPEND _sources ${_sub_sources})
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  brasswick_warnings(${name})
endfunction()

# brasswick_test(<subsystem> LIBS ... [LABELS ...] [THREADS <gtest filter>]) builds one GoogleTest
# program from the .cpp files of the calling test folder and registers every test case with
# CTest. THREADS names the cases that start threads (task runtime, physics step, network peers,
# audio thread, save writer, builders, the program): a gtest filter such as "Physics*:Peer*.*",
# or "*" for all of them. Those cases also carry the label "threads", which the ThreadSanitizer
# build runs. A build with BRASSWICK_ONLY_LABEL leaves the test programs without a case of that
# label out of its targets.
function(brasswick_test name)
  cmake_parse_arguments(ARG "" "THREADS" "LIBS;LABELS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${_sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # The folder's data folder, relative to the checkout (BrasswickPaths.h makes it absolute).
  file(RELATIVE_PATH _data_dir "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_compile_definitions(test_${name} PRIVATE BRASSWICK_TEST_DATA_SUBDIR="${_data_dir}")
  target_link_libraries(test_${name} PRIVATE brasswick_paths)
  brasswick_warnings(test_${name})
  # Window tests: each case on an X server of its own.
  if("gl" IN_LIST ARG_LABELS)
    target_sources(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/GlTestDisplay.cpp")
  endif()
  set(_labels headless)
  if(ARG_LABELS)
    set(_labels ${ARG_LABELS})
  endif()
  set(_case_labels ${_labels})
  if(ARG_THREADS)
    list(APPEND _case_labels threads)
  endif()
  if(BRASSWICK_ONLY_LABEL AND NOT BRASSWICK_ONLY_LABEL IN_LIST _case_labels)
    set_target_properties(test_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # Parameterised cases are named by their suite's name generator; the printed parameter value
  # (raw bytes of a struct) stays out of the CTest name.
  if(NOT ARG_THREADS)
    brasswick_discover_tests(test_${name} all "*" "${_labels}")
  elseif(ARG_THREADS STREQUAL "*")
    brasswick_discover_tests(test_${name} all "*" "${_labels};threads")
  else()
    brasswick_discover_tests(test_${name} threads "${ARG_THREADS}" "${_labels};threads")
    brasswick_discover_tests(test_${name} other "-${ARG_THREADS}" "${_labels}")
  endif()
endfunction()

# brasswick_discover_tests(<target> <part> <gtest filter> <labels> [<property> <value>]...)
# registers the cases of a test program that the filter selects, each as a CTest test of its own,
# with the given labels and any further test properties (PROCESSORS 2, COST 1000, TIMEOUT 900).
# <part> names the selection (one word, unique for the target).
function(brasswick_discover_tests target part filter labels)
  # The discovery script spreads a list of labels into separate arguments: the cases get their
  # labels from a file of our own that CTest reads after the discovered list.
  set(_list "${target}_${part}_tests")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_FILTER "${filter}"
    TEST_LIST ${_list}
    PROPERTIES TIMEOUT ${BRASSWICK_TEST_TIMEOUT})
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${_list}_labels.cmake")
  string(JOIN " " _more ${ARGN})
  file(WRITE "${_file}"
    "if(${_list})\n  set_tests_properties(\${${_list}} PROPERTIES LABELS \"${labels}\" ${_more})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
endfunction()
