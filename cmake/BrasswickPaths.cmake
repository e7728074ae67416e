# The absolute paths that tests, benchmarks and their helper programs read (the checkout, the run
# tree, the programs they start) live in one generated source of the build tree,
# generated/BrasswickPaths.cpp, and nowhere else: the compiler cache hashes the command line and
# the included text as they stand, so a path on a command line or in a header made every source
# that got it miss the cache in a checkout at another place. The generated header,
# generated/BrasswickPaths.h, holds no path: it declares the values (namespace BrasswickPaths)
# and keeps the macros their users read (BRASSWICK_SOURCE_DIR, BRASSWICK_RUN_DIR, one per
# program) naming them, so that only the one small source misses the cache elsewhere.
#
# Users link brasswick_paths (that source and the header's folder) and include "BrasswickPaths.h".
# A test program's own data folder, BRASSWICK_TEST_DATA_DIR, is a std::string joining the
# checkout's path with BRASSWICK_TEST_DATA_SUBDIR, a path relative to the checkout that
# brasswick_test gives each test program.
set(BRASSWICK_PATHS_DIR "${CMAKE_BINARY_DIR}/generated")
set(_bw_paths_source "${BRASSWICK_PATHS_DIR}/BrasswickPaths.cpp")
add_library(brasswick_paths STATIC "${_bw_paths_source}")
set_source_files_properties("${_bw_paths_source}" PROPERTIES GENERATED ON)
target_include_directories(brasswick_paths PUBLIC "${BRASSWICK_PATHS_DIR}")
brasswick_warnings(brasswick_paths)

# brasswick_program_path(<macro> <target>): the header defines <macro> as the path of the program
# that <target> builds.
function(brasswick_program_path macro target)
  set_property(GLOBAL APPEND PROPERTY BRASSWICK_PROGRAM_PATHS "${macro}=${target}")
endfunction()

# The name in namespace BrasswickPaths that <macro> names: BRASSWICK_HARNESS_CLIENT gives
# harnessClient.
function(_bw_path_variable macro out)
  string(REGEX REPLACE "^BRASSWICK_" "" _rest "${macro}")
  string(TOLOWER "${_rest}" _rest)
  string(REPLACE "_" ";" _words "${_rest}")
  list(POP_FRONT _words _name)
  foreach(_word IN LISTS _words)
    string(SUBSTRING "${_word}" 0 1 _first)
    string(SUBSTRING "${_word}" 1 -1 _tail)
    string(TOUPPER "${_first}" _first)
    string(APPEND _name "${_first}${_tail}")
  endforeach()
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

# Writes the header and the source; called once every target is known. A file is rewritten only
# when its text changes, so a new configure run rebuilds none of the users.
function(brasswick_write_paths_header)
  set(_macros BRASSWICK_SOURCE_DIR BRASSWICK_RUN_DIR)
  set(_values "${PROJECT_SOURCE_DIR}" "${BRASSWICK_RUN_DIR}")
  get_property(_programs GLOBAL PROPERTY BRASSWICK_PROGRAM_PATHS)
  list(SORT _programs)
  foreach(_entry IN LISTS _programs)
    string(REPLACE "=" ";" _entry "${_entry}")
    list(GET _entry 0 _macro)
    list(GET _entry 1 _target)
    list(APPEND _macros ${_macro})
    list(APPEND _values "$<TARGET_FILE:${_target}>")
  endforeach()

  set(_header "// Written by cmake/BrasswickPaths.cmake for this build tree. The paths are in\n")
  string(APPEND _header "// BrasswickPaths.cpp, so that this header reads the same in every checkout.\n")
  string(APPEND _header "#pragma once\n\n#include <string>\n\nnamespace BrasswickPaths {\n")
  set(_source "// Written by cmake/BrasswickPaths.cmake for this build tree.\n")
  string(APPEND _source "#include \"BrasswickPaths.h\"\n\nnamespace BrasswickPaths {\n")
  set(_defines "")
  foreach(_macro _value IN ZIP_LISTS _macros _values)
    _bw_path_variable(${_macro} _variable)
    string(APPEND _header "extern const char* const ${_variable};\n")
    string(APPEND _source "const char* const ${_variable} = \"${_value}\";\n")
    string(APPEND _defines "#define ${_macro} ::BrasswickPaths::${_variable}\n")
  endforeach()
  string(APPEND _header "} // namespace BrasswickPaths\n\n${_defines}\n")
  string(APPEND _header "#ifdef BRASSWICK_TEST_DATA_SUBDIR\n")
  string(APPEND _header "#define BRASSWICK_TEST_DATA_DIR (std::string(BRASSWICK_SOURCE_DIR) + \"/\" BRASSWICK_TEST_DATA_SUBDIR)\n")
  string(APPEND _header "#endif\n")
  string(APPEND _source "} // namespace BrasswickPaths\n")
  file(GENERATE OUTPUT "${BRASSWICK_PATHS_DIR}/BrasswickPaths.h" CONTENT "${_header}")
  file(GENERATE OUTPUT "${_bw_paths_source}" CONTENT "${_source}")
endfunction()

# Stops the configuration when one of the project's targets or folders puts a path of the
# checkout, of the build tree or of a built program into its compile definitions or options:
# such a path belongs in BrasswickPaths.cpp (brasswick_program_path for a program).
function(brasswick_check_path_definitions)
  _bw_collect_targets("${PROJECT_SOURCE_DIR}" _targets)
  set(_found "")
  foreach(_target IN LISTS _targets)
    foreach(_property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS
                      INTERFACE_COMPILE_OPTIONS)
      get_target_property(_values ${_target} ${_property})
      foreach(_value IN LISTS _values)
        _bw_path_in_flag("${_value}" _path)
        if(_path)
          list(APPEND _found "${_target} (${_property}): ${_value}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(_found)
    list(JOIN _found "\n  " _lines)
    message(FATAL_ERROR "Paths of the checkout or build tree on the compiler's command line, where "
      "they make every source of the target miss the compiler cache in another checkout; "
      "BrasswickPaths.cpp holds them:\n  ${_lines}")
  endif()
endfunction()

function(_bw_path_in_flag value out)
  set(_path OFF)
  foreach(_root "${PROJECT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" "$<TARGET_FILE")
    string(FIND "${value}" "${_root}" _at)
    if(NOT _at EQUAL -1)
      set(_path ON)
    endif()
  endforeach()
  set(${out} ${_path} PARENT_SCOPE)
endfunction()
