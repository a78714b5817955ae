# The cross-check build (QUELL_ARM_CHECK): the tree for the simulated board, compiled for the
# board's processor and tested under qemu-arm: the effect, the numeric routines, the runtime's
# modules with the host stand-ins for Xenomai and prussdrv, the drivers against the device
# seam, MIDI, the logger, UDP, OSC and the scope, with Debian's armhf libraries. Left out are
# what only a desktop runs (the scope viewer and its browser test, the benchmarks, the fuzz
# targets) and the tests of the host's own tools and models (PRU assembler, PRU simulator,
# firmware and whole-board runs), which gain nothing on another processor and are slow there.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "QUELL_ARM_CHECK needs a cross toolchain, e.g. cmake/toolchain-armhf.cmake")
endif()
set(QUELL_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(QUELL_FUZZ OFF CACHE BOOL "" FORCE)
# The tests that start programs of the build (the quell program in tests/e2e, the examples in
# examples/checks, quell-levels in its test) cannot run under qemu-arm, which does not follow an
# exec into another ARM program (see scripts/check-arm; tests/project runs quell under the
# emulator itself, for its golden output); tests/sim/board/jack talks to the host's own JACK
# server and tests/kit builds an effect with the host's compiler. The program entry's test
# (tests/core/runtime) runs its stub program on the host only (scripts/check-arm). tests/core,
# tests/sim and tests/tools hold one folder per part and are always entered
# (tests/CMakeLists.txt), so their parts are listed one by one.
set(QUELL_SKIP_DIRECTORIES tools/quell-scope tests/tools/quell-scope tests/tools/quell-levels
    tests/tools/pruasm tests/tools/prusim tests/pru_isa tests/sim/board tests/sim/cape tests/sim/pru tests/sim/soc
    tests/pru tests/e2e tests/kit examples/checks)

# GoogleTest from Debian's source package, compiled with the cross toolchain.
set(QUELL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUELL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(TARGET ${lib} AND NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# Two of gcc's diagnostics that clang (scripts/test, with -Werror) does not share and that are
# false alarms here: an unbraced `if` around GoogleTest's EXPECT macros, and a bounded counter
# printed into a small buffer.
add_compile_options(-Wno-dangling-else -Wno-format-truncation)
