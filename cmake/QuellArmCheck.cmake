# The cross-check build (QUELL_ARM_CHECK): only what runs the same on the board's processor
# and can be tested under qemu-arm: the effect, the numeric routines and their tests.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "QUELL_ARM_CHECK needs a cross toolchain, e.g. cmake/toolchain-armhf.cmake")
endif()

# GoogleTest from Debian's source package, compiled with the cross toolchain.
set(QUELL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUELL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(TARGET ${lib} AND NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# The effect prints through rt_printf: the real-time print layer alone.
add_library(tarn_platform STATIC ${PROJECT_SOURCE_DIR}/platform/rt_print.cpp)
target_include_directories(tarn_platform PUBLIC ${PROJECT_SOURCE_DIR}/platform/include
                                                ${PROJECT_SOURCE_DIR}/include)
find_package(Threads REQUIRED)
target_link_libraries(tarn_platform PUBLIC Threads::Threads)

add_subdirectory(core)
add_subdirectory(project)
enable_testing()
foreach(suite numeric effect)
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/${suite}/CMakeLists.txt)
    add_subdirectory(tests/${suite})
  endif()
endforeach()
