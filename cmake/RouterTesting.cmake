# Test helpers shared by every component.
#
#   router_add_gtest(TARGET)                       GoogleTest binary, one CTest case per test
#   router_add_busted(NAME FILE [SANDBOX] [BOOT])  busted test file, optionally in a fresh sandbox
#   router_add_node_test(NAME FILE)                node --test file (browser tests use playwright-core)
#   router-test-files                              target: C++ file fixtures (tests/lib/test_files.h)
#
# Tests that start the sandbox see the installed tree; `make test` installs
# before it runs CTest.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(ROUTER_SANDBOX "${CMAKE_BINARY_DIR}/platform/sandbox/router-sandbox")

# C++ tests of every component share their file fixtures (tests/lib/test_files.h).
add_library(router-test-files INTERFACE)
target_include_directories(router-test-files INTERFACE "${CMAKE_SOURCE_DIR}/tests/lib")

# busted as every Lua test runs it. The shared helpers (tests/lib) go on
# the command line, not into LUA_PATH: the sandbox gives its processes the
# router's own environment.
set(ROUTER_BUSTED busted --lua=lua5.1 "--lpath=${CMAKE_SOURCE_DIR}/tests/lib/?.lua" -o utfTerminal)

# Every test sees where the sandbox and the installed tree are: CTest runs
# this script in its own process before the tests, so they inherit it.
file(WRITE "${CMAKE_BINARY_DIR}/router-test-environment.cmake"
  "set(ENV{ROUTER_ROOTFS} \"${ROUTER_ROOTFS}\")\n"
  "set(ENV{ROUTER_SANDBOX} \"${ROUTER_SANDBOX}\")\n"
  "set(ENV{ROUTER_SOURCE_DIR} \"${CMAKE_SOURCE_DIR}\")\n"
  "set(ENV{ROUTER_BINARY_DIR} \"${CMAKE_BINARY_DIR}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/router-test-environment.cmake")

function(router_add_gtest target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30)
endfunction()

function(router_add_busted name file)
  cmake_parse_arguments(ARG "SANDBOX;BOOT" "" "" ${ARGN})
  get_filename_component(abs "${file}" ABSOLUTE)
  set(cmd ${ROUTER_BUSTED} "${abs}")
  if(ARG_BOOT)
    set(cmd "${ROUTER_SANDBOX}" --rootfs "${ROUTER_ROOTFS}" --boot -- ${cmd})
  elseif(ARG_SANDBOX)
    set(cmd "${ROUTER_SANDBOX}" --rootfs "${ROUTER_ROOTFS}" -- ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd} WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ROUTER_ROOTFS=${ROUTER_ROOTFS};ROUTER_SANDBOX=${ROUTER_SANDBOX};ROUTER_SOURCE_DIR=${CMAKE_SOURCE_DIR};LUA_PATH=${CMAKE_CURRENT_SOURCE_DIR}/?.lua\\;${ROUTER_ROOTFS}/usr/lib/lua/?.lua\\;${ROUTER_ROOTFS}/usr/lib/lua/?/init.lua\\;\\;;LUA_CPATH=${ROUTER_ROOTFS}/usr/lib/lua/?.so\\;\\;")
endfunction()

# Bounded even where CTest runs without --timeout (its default is 25 min).
function(router_add_node_test name file)
  get_filename_component(abs "${file}" ABSOLUTE)
  add_test(NAME ${name} COMMAND node --test --test-reporter=spec "${abs}"
           WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "ROUTER_ROOTFS=${ROUTER_ROOTFS};ROUTER_SANDBOX=${ROUTER_SANDBOX};ROUTER_SOURCE_DIR=${CMAKE_SOURCE_DIR};NODE_PATH=${CMAKE_SOURCE_DIR}/node_modules")
endfunction()
