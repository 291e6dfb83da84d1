# Cross build for Linux on s390x, a big-endian machine, with Debian's
# g++-s390x-linux-gnu; programs and tests run under qemu's user-mode
# emulator (qemu-user or qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries, headers and packages come from the target's trees only, never
# from the host (the host's GoogleTest would not link): the cross
# toolchain's, and Debian's multiarch libraries of s390x (such as
# libsndfile1-dev:s390x), which pkg-config lists.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu /usr/lib/s390x-linux-gnu)
# zlib, unpacked by .ci/s390x-deps and linked statically: its multiarch
# package can't always be installed beside the host's.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/../../build/s390x-sysroot)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/s390x-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The programs run on the multiarch C and C++ runtimes (libc6:s390x and
# libstdc++6:s390x), the ones that the multiarch libraries were built for;
# the cross toolchain's own loader in /usr/s390x-linux-gnu would pick up
# the multiarch libc, which it can't run with.
find_program(TAPE_QEMU_S390X NAMES qemu-s390x qemu-s390x-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAPE_QEMU_S390X} -L /)
