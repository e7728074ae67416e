# Helpers shared by every subsystem, test and benchmark target.

if(BRASSWICK_SANITIZE)
  string(REPLACE ";" "," _bw_sanitizers "${BRASSWICK_SANITIZE}")
  add_compile_options(-fsanitize=${_bw_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_bw_sanitizers})
  # Undefined behaviour stops the program (and fails its test) instead of printing and going on.
  if("undefined" IN_LIST BRASSWICK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Warnings apply to our own code only; dependencies come in as SYSTEM includes.
function(brasswick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# brasswick_library(<name> [headless]) builds one library from the .cpp files of the
# calling folder. The folder's headers are public to its users as "<folder>/<Header>.h".
function(brasswick_library name)
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  brasswick_warnings(${name})
endfunction()

# brasswick_test(<subsystem> LIBS ...) builds one GoogleTest program from the .cpp files of
# the calling test folder and registers every test case with CTest.
function(brasswick_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${_sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(test_${name} PRIVATE
    BRASSWICK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    BRASSWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  brasswick_warnings(test_${name})
  set(_labels headless)
  if(ARG_LABELS)
    set(_labels ${ARG_LABELS})
  endif()
  # Parameterised cases are named by their suite's name generator; the printed parameter value
  # (raw bytes of a struct) stays out of the CTest name.
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${_labels}" TIMEOUT 300)
endfunction()
