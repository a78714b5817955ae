# Cross-compiles for the board's processor (Cortex-A8 with NEON, hard-float ABI) with the
# Debian arm-linux-gnueabihf toolchain. Programs built with it run on this machine under
# qemu-arm, which is how ctest runs the cross-built tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUELL_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QUELL_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUELL_ARM_TRIPLE}-g++)
# 64-bit file offsets on the 32-bit processor: files over 2 GB open, and directories of file
# systems whose entries carry 64-bit positions (under qemu-arm, the host's) read to the end
# instead of stopping early with EOVERFLOW.
set(QUELL_ARM_FLAGS "-mcpu=cortex-a8 -mfpu=neon -mfloat-abi=hard -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${QUELL_ARM_FLAGS}")
# -Wno-psabi: gcc notes that C++ arguments of some types pass differently from before gcc 7.1;
# everything here is built by one newer gcc, so the notes (hundreds) tell nothing.
set(CMAKE_CXX_FLAGS_INIT "${QUELL_ARM_FLAGS} -Wno-psabi")

# The toolchain's own C library, and Debian's armhf (multiarch) packages under /usr/lib/<triple>
# (`dpkg --add-architecture armhf`, then the `:armhf` -dev packages; scripts/check-arm does it).
set(QUELL_ARM_SYSROOT /usr/${QUELL_ARM_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUELL_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUELL_ARM_SYSROOT} /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUELL_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# With Debian's armhf C library installed (the armhf packages bring it), programs load it and
# the libraries beside it from /; the toolchain's own copy would mix with them.
find_program(QUELL_QEMU_ARM qemu-arm REQUIRED)
if(EXISTS /lib/ld-linux-armhf.so.3)
  set(QUELL_ARM_RUNTIME_ROOT /)
else()
  set(QUELL_ARM_RUNTIME_ROOT ${QUELL_ARM_SYSROOT})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELL_QEMU_ARM} -L ${QUELL_ARM_RUNTIME_ROOT})
