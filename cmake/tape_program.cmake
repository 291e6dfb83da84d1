# How a program of this project is made; each program folder's
# CMakeLists.txt is one call of tape_program(). See HACKING.md.
#
#   tape_program(NAME
#     DESCRIPTION text        one line on the program for the packages
#     SOURCES file...         its code, built as the static library NAME_core
#     [LIBRARIES target...]   what NAME_core needs besides tapeimage, files and cli
#     [TESTS file...]         in-process tests: NAME_test, label "unit"
#     [PROGRAM_TESTS file...] end-to-end tests: NAME_program_test, label "program"
#     [FAULT_TESTS file...]   fault injection (POSIX only): NAME_fault_test, label "fault"
#     [LIMIT_TESTS file...]   runs under a file-size limit: NAME_limit_test,
#                             label "file_size_limit"
#     [TEST_LIBRARIES target...] what the tests of every kind need besides
#                             NAME_core and the test support
#     [RUNS program...]       other programs the end-to-end tests start
#     [DYNAMIC])              linked dynamically even when TAPE_STATIC_PROGRAMS is on
#
# The executable NAME is built from NAME/main.cc alone and installed with its
# manual page NAME/NAME.1. The tests of each kind are one executable whose
# tests all carry that kind's label, so a test belongs to a group by the file
# it is in, never by its name. Only the end-to-end kinds can start a program
# (they link tapetest, the unit tests only tapetest_base), and only the
# file-size-limit kind can set a file-size limit (tapetest_limit).
#
# NAME_core is compiled with TAPE_VERSION, the project's version as a string
# literal, for --version. Every program is listed in the global property
# TAPE_PROGRAMS; its folder is
# in TAPE_COVERAGE_FOLDERS; the executable carries its DESCRIPTION and whether
# it is linked statically in the target properties TAPE_DESCRIPTION and
# TAPE_LINK (static or dynamic).

# tape_test(NAME LABELS label... SOURCES file... LIBRARIES target... [DEPENDS target...]):
# a GoogleTest executable whose every test carries LABELS.
function(tape_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;SOURCES;LIBRARIES;DEPENDS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} tape_warnings GTest::gtest_main)
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  # Listing the tests under an emulator (wine, qemu) on a busy machine can
  # take longer than the default 5 s.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${arg_LABELS}")
endfunction()

function(tape_program name)
  cmake_parse_arguments(
    PARSE_ARGV 1 arg "DYNAMIC" "DESCRIPTION"
    "SOURCES;LIBRARIES;TESTS;PROGRAM_TESTS;FAULT_TESTS;LIMIT_TESTS;TEST_LIBRARIES;RUNS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "tape_program(${name}): needs DESCRIPTION and SOURCES; "
                        "unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()

  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1)
    message(FATAL_ERROR "tape_program(${name}): no manual page ${name}.1")
  endif()

  add_library(${name}_core STATIC ${arg_SOURCES})
  target_link_libraries(${name}_core PUBLIC tapeimage files cli ${arg_LIBRARIES} PRIVATE tape_warnings)
  # What --version says.
  target_compile_definitions(${name}_core PRIVATE TAPE_VERSION="${PROJECT_VERSION}")

  add_executable(${name} main.cc)
  target_link_libraries(${name} PRIVATE ${name}_core tape_warnings)
  if(TAPE_STATIC_PROGRAMS AND NOT arg_DYNAMIC)
    target_link_options(${name} PRIVATE -static)
    set(link static)
  else()
    set(link dynamic)
  endif()
  set_target_properties(${name} PROPERTIES TAPE_DESCRIPTION "${arg_DESCRIPTION}" TAPE_LINK ${link})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY TAPE_PROGRAMS ${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TAPE_COVERAGE_FOLDERS ${folder})

  if(NOT BUILD_TESTING)
    return()
  endif()
  if(arg_TESTS)
    tape_test(${name}_test LABELS unit SOURCES ${arg_TESTS}
              LIBRARIES ${name}_core ${arg_TEST_LIBRARIES} tapetest_base)
  endif()
  # The end-to-end tests know each program they start as NAME_PROGRAM, its path.
  set(runs ${name} ${arg_RUNS})
  set(paths "")
  foreach(program IN LISTS runs)
    string(TOUPPER ${program} upper)
    list(APPEND paths ${upper}_PROGRAM="$<TARGET_FILE:${program}>")
  endforeach()
  # Each kind: its name here, its executable's suffix, its label, its support.
  set(kinds PROGRAM program program tapetest LIMIT limit file_size_limit tapetest_limit)
  # Faults are injected with LD_PRELOAD, on POSIX systems only.
  if(NOT WIN32)
    list(APPEND kinds FAULT fault fault tapetest)
  endif()
  while(kinds)
    list(POP_FRONT kinds kind suffix label support)
    if(arg_${kind}_TESTS)
      tape_test(${name}_${suffix}_test LABELS ${label} SOURCES ${arg_${kind}_TESTS}
                LIBRARIES ${name}_core ${arg_TEST_LIBRARIES} ${support} DEPENDS ${runs})
      target_compile_definitions(${name}_${suffix}_test PRIVATE ${paths})
    endif()
  endwhile()
endfunction()
