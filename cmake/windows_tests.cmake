# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# The test suite of the Windows build (DIRIR_WINDOWS_TESTS=ON): the portable
# test sources and simulator pieces, built with mingw-w64 beside the DLL and
# run through Wine by ctest (CMAKE_CROSSCOMPILING_EMULATOR, set by ./dev).
# Peers that need POSIX (the simulated networks on ptys or TCP, socat, lrzsz)
# run as Linux programs of the plain build (DIRIR_LINUX_BUILD); the tests in
# tests/win32 start them through Wine and reach them over ptys or 127.0.0.1.
set(DIRIR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for Windows")
set(DIRIR_LINUX_BUILD "" CACHE PATH "The plain Linux build whose peers the Windows tests start")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${DIRIR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Linux-only sources: the simulators' lines and listeners (ptys, poll, POSIX
# sockets), and the tests that drive a pty pair, socat or a spawned peer from
# inside the test process. tests/win32 covers the same ground from Windows.
# Besides this list, any test or simulator source that includes a POSIX
# header, directly or through a local header, stays Linux-only.
set(DIRIR_LINUX_ONLY_SIM base_station pty_pair pty_pair_linux tcp_listener terminal_net test_line)
set(DIRIR_LINUX_ONLY_TESTS
  basesim/dialogue_test basesim/framed_test basesim/pty_rate_test basesim/sim_base_cli_test
  basesim/tcp_test
  netsim/sim_terminals_cli_test netsim/terminal_files_test netsim/terminal_line_random_test
  netsim/terminal_net_test
  netm/end_to_end_test netm/faults_test netm/noisy_line netm/open_test netm/test_line_test
  rfnet/end_to_end_test transfer/transfer_line_test transfer/transfer_sim_test
  interop/convert_dbf_interop_test interop/netsim_master_test interop/xmodem_lrzsz_test
  port/host_beside_worker_test port/serial_pty_test port/tcp_loopback_test port/test_line_test
  rfnet/test_line_test netm/wait_rx_test rfnet/wait_rx_test
  xmodem/exports_test xmodem/pty_line_test
  common/replace_file_test)

# (mingw-w64 has unistd.h, fcntl.h, signal.h and sys/stat.h, sys/types.h.)
set(posix_include "#include [<\"](poll|termios|spawn|pty|sys/(wait|socket|ioctl|select|un|mman|poll|resource|epoll|eventfd)|arpa/[a-z_]+|netinet/[a-z_]+)\\.h[>\"]")
# Sets `out` to ON when `file` includes a POSIX header, directly or through
# one of the local headers found to need POSIX so far. An include marked
# "// POSIX branch" sits in the POSIX half of a header with a Windows half.
function(dirir_needs_posix file out)
  file(STRINGS ${file} lines REGEX "^#include ")
  set(needs OFF)
  foreach(line ${lines})
    if(line MATCHES "${posix_include}" AND NOT line MATCHES "// POSIX branch$")
      set(needs ON)
    endif()
    foreach(known ${posix_headers})
      if(line MATCHES "[\"/]${known}\"")
        set(needs ON)
      endif()
    endforeach()
  endforeach()
  set(${out} ${needs} PARENT_SCOPE)
endfunction()

# Local headers that need POSIX (a header may need it through another).
set(posix_headers)
file(GLOB local_headers ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*/*.h
     ${PROJECT_SOURCE_DIR}/sim/*.h)
foreach(pass 1 2 3)
  foreach(header ${local_headers})
    dirir_needs_posix(${header} needs)
    if(needs)
      get_filename_component(hname ${header} NAME)
      list(APPEND posix_headers ${hname})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES posix_headers)
endforeach()

# Drops from the list in `var` every source that needs POSIX.
function(dirir_drop_posix var)
  set(kept)
  foreach(src ${${var}})
    dirir_needs_posix(${src} needs)
    if(NOT needs)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# GCC 12 reports std::string's inlined copies as overlapping (-Wrestrict)
# at -O2 and above on this target: a known false alarm.
set(DIRIR_WINDOWS_TEST_OPTIONS -Wno-restrict)

file(GLOB sim_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/*.cpp)
foreach(name ${DIRIR_LINUX_ONLY_SIM})
  list(REMOVE_ITEM sim_sources ${PROJECT_SOURCE_DIR}/sim/${name}.cpp)
endforeach()
dirir_drop_posix(sim_sources)
add_library(dirir_sim STATIC ${sim_sources})
target_include_directories(dirir_sim PUBLIC ${PROJECT_SOURCE_DIR}/sim)
target_compile_options(dirir_sim PRIVATE ${DIRIR_WINDOWS_TEST_OPTIONS})
target_link_libraries(dirir_sim PUBLIC DIRir32_static)

function(dirir_windows_test name label)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${DIRIR_WINDOWS_TEST_OPTIONS})
  target_compile_definitions(${name} PRIVATE
    DIRIR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DIRIR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DIRIR_LINUX_BUILD="${DIRIR_LINUX_BUILD}")
  target_link_options(${name} PRIVATE -static)
  gtest_discover_tests(${name} TEST_PREFIX "win32.${label}." PROPERTIES LABELS wine
                       DISCOVERY_TIMEOUT 120)
endfunction()

file(GLOB test_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
foreach(dir ${test_dirs})
  get_filename_component(suite ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR suite STREQUAL "win32")
    continue()
  endif()
  # The collector is a part of the Linux tool (collect/ is not built here).
  if(suite MATCHES "^collect")
    continue()
  endif()
  file(GLOB suite_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(name ${DIRIR_LINUX_ONLY_TESTS})
    list(REMOVE_ITEM suite_sources ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
  endforeach()
  dirir_drop_posix(suite_sources)
  set(has_test OFF)
  foreach(src ${suite_sources})
    if(src MATCHES "_test\\.cpp$")
      set(has_test ON)
    endif()
  endforeach()
  if(NOT has_test)
    continue()
  endif()
  add_executable(test_${suite} ${suite_sources})
  target_link_libraries(test_${suite} PRIVATE dirir_sim GTest::gtest GTest::gtest_main)
  dirir_windows_test(test_${suite} ${suite})
endforeach()

# The Windows-only suites: test_dll reaches the DLL itself (its entry point
# and resources) through its exports, with real windows and dialogs and lines
# to Linux peers; test_native tests internals on the real window calls.
file(GLOB dll_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/win32/dll_*.cpp)
add_executable(test_dll ${dll_sources} ${PROJECT_SOURCE_DIR}/tests/win32/linux_peer.cpp)
# Linked against the DLL file itself: the header declares __stdcall
# functions (name@N), the DLL exports them undecorated as the system's hosts
# expect, and the linker matches the two (stdcall fix-up).
add_dependencies(test_dll DIRir32)
target_include_directories(test_dll PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_dll PRIVATE $<TARGET_FILE:DIRir32> GTest::gtest GTest::gtest_main)
target_link_options(test_dll PRIVATE -Wl,--enable-stdcall-fixup)
dirir_windows_test(test_dll dll)
file(GLOB native_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/win32/native_*.cpp)
add_executable(test_native ${native_sources} ${PROJECT_SOURCE_DIR}/tests/win32/linux_peer.cpp)
target_link_libraries(test_native PRIVATE DIRir32_static GTest::gtest GTest::gtest_main)
dirir_windows_test(test_native native)

# The Wine benchmark (./dev windows runs it): the DLL on COM ports beside TCP
# and lrzsz, with the Linux peers of the plain build.
add_executable(bench_wine ${PROJECT_SOURCE_DIR}/bench/wine/wine_bench.cpp
               ${PROJECT_SOURCE_DIR}/tests/win32/linux_peer.cpp)
add_dependencies(bench_wine DIRir32)
target_include_directories(bench_wine PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(bench_wine PRIVATE ${DIRIR_WINDOWS_TEST_OPTIONS})
target_compile_definitions(bench_wine PRIVATE DIRIR_BINARY_DIR="${CMAKE_BINARY_DIR}"
                           DIRIR_LINUX_BUILD="${DIRIR_LINUX_BUILD}")
target_link_libraries(bench_wine PRIVATE $<TARGET_FILE:DIRir32>)
target_link_options(bench_wine PRIVATE -static -Wl,--enable-stdcall-fixup)
