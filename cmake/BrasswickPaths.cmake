# The absolute paths that tests, benchmarks and their helper programs read (the checkout, the run
# tree, the programs they start) live in one generated header of the build tree,
# generated/BrasswickPaths.h, and never on a compiler command line: the compiler cache hashes the
# command line as it stands, so a path there made every source that got it miss the cache in a
# checkout at another place. Only the sources that include the header depend on that place.
#
# Users link brasswick_paths (the header's folder) and include "BrasswickPaths.h". A test
# program's own data folder, BRASSWICK_TEST_DATA_DIR, is the checkout's path joined in the header
# with BRASSWICK_TEST_DATA_SUBDIR, a path relative to the checkout that brasswick_test gives each
# test program.
set(BRASSWICK_PATHS_HEADER_DIR "${CMAKE_BINARY_DIR}/generated")
add_library(brasswick_paths INTERFACE)
target_include_directories(brasswick_paths INTERFACE "${BRASSWICK_PATHS_HEADER_DIR}")

# brasswick_program_path(<macro> <target>): the header defines <macro> as the path of the program
# that <target> builds.
function(brasswick_program_path macro target)
  set_property(GLOBAL APPEND PROPERTY BRASSWICK_PROGRAM_PATHS "${macro}=${target}")
endfunction()

# Writes the header; called once every target is known. The file is rewritten only when its text
# changes, so a new configure run rebuilds none of its users.
function(brasswick_write_paths_header)
  set(_text "// Written by cmake/BrasswickPaths.cmake for this build tree.\n#pragma once\n\n")
  string(APPEND _text "#define BRASSWICK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"\n")
  string(APPEND _text "#define BRASSWICK_RUN_DIR \"${BRASSWICK_RUN_DIR}\"\n")
  string(APPEND _text "#ifdef BRASSWICK_TEST_DATA_SUBDIR\n")
  string(APPEND _text "#define BRASSWICK_TEST_DATA_DIR BRASSWICK_SOURCE_DIR \"/\" BRASSWICK_TEST_DATA_SUBDIR\n")
  string(APPEND _text "#endif\n\n")
  get_property(_programs GLOBAL PROPERTY BRASSWICK_PROGRAM_PATHS)
  list(SORT _programs)
  foreach(_entry IN LISTS _programs)
    string(REPLACE "=" ";" _entry "${_entry}")
    list(GET _entry 0 _macro)
    list(GET _entry 1 _target)
    string(APPEND _text "#define ${_macro} \"$<TARGET_FILE:${_target}>\"\n")
  endforeach()
  file(GENERATE OUTPUT "${BRASSWICK_PATHS_HEADER_DIR}/BrasswickPaths.h" CONTENT "${_text}")
endfunction()

# Stops the configuration when one of the project's targets or folders puts a path of the
# checkout, of the build tree or of a built program into its compile definitions or options:
# such a path belongs in BrasswickPaths.h (brasswick_program_path for a program).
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
      "BrasswickPaths.h holds them:\n  ${_lines}")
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
