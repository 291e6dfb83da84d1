# Coverage targets for a build made with --coverage (the coverage preset):
# coverage_reset clears the counters, coverage_report prints what the tests
# since then ran of the libraries and programs (TAPE_COVERAGE_FOLDERS), per
# file and per folder, lines and branches. Needs gcovr.
find_program(TAPE_GCOVR gcovr REQUIRED)

set(tape_gcovr
    ${TAPE_GCOVR} --root ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    --exclude-directories .*/CMakeFiles/[0-9.]+/.* --exclude .*_test[.]cc
    --exclude-throw-branches --exclude-unreachable-branches)
get_property(folders GLOBAL PROPERTY TAPE_COVERAGE_FOLDERS)
set(tape_coverage_filters)
set(tape_coverage_commands)
foreach(folder IN LISTS folders)
  list(APPEND tape_coverage_filters --filter ${folder}/)
  list(APPEND tape_coverage_commands
       COMMAND ${CMAKE_COMMAND} -E echo "${folder}/:"
       COMMAND ${tape_gcovr} --filter ${folder}/ --print-summary
               --output ${CMAKE_BINARY_DIR}/coverage-${folder}.txt)
endforeach()

add_custom_target(
  coverage_reset
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/coverage_reset.cmake
  COMMENT "Clearing coverage counters"
  VERBATIM)

add_custom_target(
  coverage_report
  COMMAND ${tape_gcovr} ${tape_coverage_filters}
  COMMAND ${tape_gcovr} ${tape_coverage_filters} --branches
  ${tape_coverage_commands}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Coverage of the tests"
  VERBATIM)
