# Shared build settings: compiler cache, warnings, test and library helpers.

find_program(ZEL_CCACHE ccache)
if(ZEL_CCACHE)
  # The base dir makes another clone of the sources hit the same cache; the
  # sloppiness settings let precompiled headers be cached as well.
  set(_zel_launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_NOHASHDIR=1
      ${ZEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_zel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_zel_launcher})
endif()

# Tests and day-to-day development builds run without optimisation, with
# line tables only: enough for the sanitizers' and debuggers' stack traces.
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1" CACHE STRING "" FORCE)

# LLVM's linker where installed (scripts/deps.sh installs it): several times
# faster than the default one on the large, instrumented test programs.
find_program(ZEL_LLD ld.lld)
if(ZEL_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_link_options(-fuse-ld=lld)
endif()

# A build with the tests links the project's libraries as shared libraries,
# all in one folder, so that each of the many test and benchmark programs links
# only its own code; the program and the simulator find them through their
# build RPATH. Other builds (the program's, the benchmarks') stay static.
option(ZEL_SHARED_LIBS "Build the project's libraries as shared libraries" ${ZEL_BUILD_TESTS})
# Each library's sources compile in batches of eight (unity build): the code
# of the headers they share is then made once a batch, which halves the
# libraries' compile time. A source whose file-local names clash with another
# one's of its library is left out of the batches in its CMakeLists.txt.
# -DZEL_UNITY_BUILD=OFF compiles each source alone.
option(ZEL_UNITY_BUILD "Compile the project's libraries in batches of sources" ON)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Every library links the same Qt modules, so that one precompiled header
# serves them all (a header is reused only where the flags are the same);
# tests have a second one with Qt Test added.
set(ZEL_QT_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Xml Qt6::Concurrent)
set(_zel_pch_headers
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtNetwork/QtNetwork>
  <QtXml/QtXml>)
function(zel_make_pch_targets)
  add_library(zel_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
  target_link_libraries(zel_pch PUBLIC ${ZEL_QT_LIBS})
  target_precompile_headers(zel_pch PUBLIC ${_zel_pch_headers})
endfunction()

# Qt Test bakes the folder of each test target into its flags, so every test
# is defined from the one folder "tests" (through include, not
# add_subdirectory) and shares this header.
function(zel_make_test_pch_target)
  add_library(zel_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
  target_link_libraries(zel_test_pch PUBLIC ${ZEL_QT_LIBS} Qt6::Test)
  target_precompile_headers(zel_test_pch PUBLIC ${_zel_pch_headers} <QtTest/QtTest>)
endfunction()

# zel_add_library(name SOURCES ... LIBS ...)
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_INCLUDES" ${ARGN})
  if(ZEL_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
    # Without the "<name>_EXPORTS" define: all libraries then share one
    # precompiled header and compiler-cache entries with the static build.
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      DEFINE_SYMBOL "")
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  if(ZEL_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${name} PUBLIC ${ZEL_QT_LIBS} ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_PUBLIC_INCLUDES})
  target_precompile_headers(${name} REUSE_FROM zel_pch)
endfunction()

# zel_add_test(name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# Sources are named relative to the folder of the calling tests.cmake.
# A Qt Test program run by CTest with the offscreen platform and the path of
# the shared reference fixtures in its environment.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE ${ZEL_QT_LIBS} Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR}"
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZEL_APP_DIR="${ZEL_APP_DIR}")
  target_precompile_headers(${name} REUSE_FROM zel_test_pch)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${ZEL_TEST_ENVIRONMENT}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Copies the shipped folders (data, stylesheets, images, ...) into the
# assembled application folder on every build.
function(zel_assemble_app_folder)
  file(MAKE_DIRECTORY ${ZEL_APP_DIR})
  add_custom_target(zel_app_folder ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/app ${ZEL_APP_DIR}
    COMMENT "Assembling the application folder")
endfunction()

# Sanitizers: address and undefined-behaviour checks for every library, test
# and program of the build. The fuzz targets need them, and clang, too.
option(ZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZEL_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CC=clang CXX=clang++)")
  endif()
  set(ZEL_SANITIZE ON CACHE BOOL "" FORCE)
  # Coverage counters for libFuzzer in everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The environment of every test: the offscreen platform, the reference
# fixtures and, in a sanitizer build, a run that stops at the first fault and
# checks for leaks at its end. cmake/lsan.supp names the leaks of system
# libraries (fonts, graphics drivers, ...) that are not ours to fix.
set(ZEL_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_DISABLE_SANDBOX=1"
  "ZEL_FIXTURES_DIR=${ZEL_FIXTURES_DIR}")
if(ZEL_SANITIZE)
  list(APPEND ZEL_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()
