# Packages of the installed programs and manual pages: a .tar.gz and a .deb
# on Linux, a .zip on Windows (cpack, or the package presets).
set(CPACK_PACKAGE_NAME tapetools)
set(CPACK_PACKAGE_VENDOR tapetools)
set(CPACK_PACKAGE_CONTACT "tapetools maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "blankreel makes silent cassette tape images of a given sampling rate and length.\n\
reelback turns a new-layout tape image into an old-layout one in place.\n\
reelinfo shows what tape images hold, in either layout, without changing them.\n\
reelrecord records a cassette's sound (WAV, FLAC, AIFF, ...) onto a tape image.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # A build that does not link statically needs the C and C++ runtimes.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
