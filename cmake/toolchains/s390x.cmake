# Cross build for Linux on s390x, a big-endian machine, with Debian's
# g++-s390x-linux-gnu; programs and tests run under qemu's user-mode
# emulator (qemu-user or qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries, headers and packages come from the target's tree only, never
# from the host (the host's GoogleTest would not link).
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TAPE_QEMU_S390X NAMES qemu-s390x qemu-s390x-static REQUIRED)
# The programs load the cross C library that they were linked with, also
# where Debian's multiarch libc6:s390x (a newer build, listed in the host's
# ld.so.cache) is installed beside it: its ld.so and libc mixed with the
# cross ones crash every program at start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAPE_QEMU_S390X} -L /usr/s390x-linux-gnu
                                  -E LD_LIBRARY_PATH=/usr/s390x-linux-gnu/lib)
