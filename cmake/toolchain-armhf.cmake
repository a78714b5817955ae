# Cross-compiles for the board's processor (Cortex-A8 with NEON, hard-float ABI) with the
# Debian arm-linux-gnueabihf toolchain. Programs built with it run on this machine under
# qemu-arm, which is how ctest runs the cross-built tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUELL_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QUELL_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUELL_ARM_TRIPLE}-g++)
set(QUELL_ARM_FLAGS "-mcpu=cortex-a8 -mfpu=neon -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${QUELL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUELL_ARM_FLAGS}")

set(QUELL_ARM_SYSROOT /usr/${QUELL_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUELL_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUELL_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELL_QEMU_ARM} -L ${QUELL_ARM_SYSROOT})
