# libsndfile, which the audio programs read and write sound files with, as
# one target on every platform: tape::sndfile. Programs that don't link it
# load nothing of it.
#
# - Linux (also the s390x cross build, whose toolchain points pkg-config at
#   the target's multiarch libraries): the system's library through
#   pkg-config, linked dynamically (Debian ships no static one), so a
#   program that links it says DYNAMIC in its tape_program() call.
# - Windows: the DLL that .ci/windows-deps builds from Debian's source
#   packages into TAPE_WINDOWS_DEPS. It is copied beside every executable
#   that loads it before that is built, so that the programs and the tests
#   find it, and installed beside the programs with the licences of the
#   libraries in it.
#
# tape::sndfile defines TAPE_SNDFILE_HAS_FLAC as 1 when the library reads
# and writes FLAC, else 0.

add_library(tape_sndfile INTERFACE)
add_library(tape::sndfile ALIAS tape_sndfile)

if(WIN32)
  set(TAPE_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps/prefix"
      CACHE PATH "Where .ci/windows-deps put libsndfile for Windows")
  find_package(SndFile CONFIG PATHS "${TAPE_WINDOWS_DEPS}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT SndFile_FOUND)
    message(FATAL_ERROR "libsndfile for Windows is not in ${TAPE_WINDOWS_DEPS}: "
                        "run .ci/windows-deps first")
  endif()
  target_link_libraries(tape_sndfile INTERFACE SndFile::sndfile)
  set(tape_sndfile_flac ${SndFile_WITH_EXTERNAL_LIBS})

  install(IMPORTED_RUNTIME_ARTIFACTS SndFile::sndfile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY "${TAPE_WINDOWS_DEPS}/share/licenses/"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses)

  # tape_copy_runtime_dlls(): the DLLs that each executable of the project
  # loads (none for most) are copied beside it before it is built.
  function(tape_copy_runtime_dlls)
    set(commands)
    set(executables)
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
      list(POP_FRONT dirs dir)
      get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${subdirs})
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
          set(dlls "$<TARGET_RUNTIME_DLLS:${target}>")
          list(APPEND commands COMMAND ${CMAKE_COMMAND} -E
               "$<IF:$<BOOL:${dlls}>,copy_if_different,true>" ${dlls} $<TARGET_FILE_DIR:${target}>)
          list(APPEND executables ${target})
        endif()
      endforeach()
    endwhile()
    add_custom_target(tape_runtime_dlls ${commands} COMMAND_EXPAND_LISTS)
    foreach(target IN LISTS executables)
      add_dependencies(${target} tape_runtime_dlls)
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tape_copy_runtime_dlls)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TAPE_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  target_link_libraries(tape_sndfile INTERFACE PkgConfig::TAPE_SNDFILE)
  # FLAC is in when the library was built against libFLAC: its static link
  # (pkg-config's private libraries, as pkg_check_modules lists them) needs
  # it.
  if("FLAC" IN_LIST TAPE_SNDFILE_STATIC_LIBRARIES)
    set(tape_sndfile_flac 1)
  endif()
endif()

if(tape_sndfile_flac)
  target_compile_definitions(tape_sndfile INTERFACE TAPE_SNDFILE_HAS_FLAC=1)
  message(STATUS "libsndfile: with FLAC")
else()
  target_compile_definitions(tape_sndfile INTERFACE TAPE_SNDFILE_HAS_FLAC=0)
  message(STATUS "libsndfile: without FLAC")
endif()
