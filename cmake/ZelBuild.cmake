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
# A batch can hide a source that compiles only because of what an earlier
# source of its batch included. Test builds therefore also check every library
# source alone (syntax only, with the same flags and precompiled header), so
# that -DZEL_UNITY_BUILD=OFF and any regrouping of the batches keep compiling.
if(ZEL_BUILD_TESTS AND ZEL_UNITY_BUILD)
  set(_zel_check_alone_default ON)
else()
  set(_zel_check_alone_default OFF)
endif()
option(ZEL_CHECK_SOURCES_ALONE "Check that every library source compiles outside its batch"
       ${_zel_check_alone_default})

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
  target_compile_options(zel_pch PRIVATE ${ZEL_FUZZ_COVERAGE})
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
  target_compile_options(${name} PRIVATE ${ZEL_FUZZ_COVERAGE})
  target_precompile_headers(${name} REUSE_FROM zel_pch)
  set_property(GLOBAL APPEND PROPERTY ZEL_LIBRARIES ${name})
endfunction()

# For every library made by zel_add_library, an object library that compiles
# each of its C++ sources on its own, syntax only (see ZEL_CHECK_SOURCES_ALONE).
# Called once all libraries are defined, so that sources, include folders and
# definitions added after zel_add_library are checked too.
function(zel_add_source_checks)
  if(NOT ZEL_CHECK_SOURCES_ALONE)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY ZEL_LIBRARIES)
  set(checks)
  foreach(lib IN LISTS libraries)
    get_target_property(sources ${lib} SOURCES)
    get_target_property(source_dir ${lib} SOURCE_DIR)
    set(alone)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${source_dir}/${src}")
      endif()
      if(src MATCHES "^${CMAKE_BINARY_DIR}/")
        continue()
      endif()
      list(APPEND alone "${src}")
    endforeach()
    if(NOT alone)
      continue()
    endif()
    add_library(${lib}_alone OBJECT EXCLUDE_FROM_ALL ${alone})
    set_target_properties(${lib}_alone PROPERTIES
      UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
      CXX_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/syntax_only.sh)
    target_link_libraries(${lib}_alone PRIVATE ${lib})
    target_include_directories(${lib}_alone PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${lib}_alone PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
    target_compile_options(${lib}_alone PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>)
    target_precompile_headers(${lib}_alone REUSE_FROM zel_pch)
    # Generated headers (moc, configuration) exist once the library is built.
    add_dependencies(${lib}_alone ${lib})
    list(APPEND checks ${lib}_alone)
  endforeach()
  add_custom_target(zel_sources_alone ALL)
  add_dependencies(zel_sources_alone ${checks})
endfunction()

# Include folders, libraries, definitions and precompiled header of the tests.
function(_zel_test_build_settings target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${target} PRIVATE ${ZEL_QT_LIBS} Qt6::Test)
  target_compile_definitions(${target} PRIVATE
    ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR}"
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZEL_APP_DIR="${ZEL_APP_DIR}")
  target_precompile_headers(${target} REUSE_FROM zel_test_pch)
endfunction()

# zel_add_test_support(name HEADER header LIBS ...)
# A test helper header (relative to the calling file) that declares classes
# with Q_OBJECT: its meta-object code is made and compiled once, into the
# static library <name>, for all the tests that list the header among their
# SOURCES, instead of once for each of them.
function(zel_add_test_support name)
  cmake_parse_arguments(ARG "" "HEADER" "LIBS" ${ARGN})
  cmake_path(ABSOLUTE_PATH ARG_HEADER BASE_DIRECTORY ${CMAKE_CURRENT_LIST_DIR} NORMALIZE
             OUTPUT_VARIABLE header)
  add_library(${name} STATIC ${header})
  _zel_test_build_settings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL PROPERTY "ZEL_TEST_SUPPORT:${header}" ${name})
endfunction()

# zel_add_test(name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# Sources are named relative to the folder of the calling tests.cmake.
# A Qt Test program run by CTest with the offscreen platform and the path of
# the shared reference fixtures in its environment.
# A helper header listed among a test's SOURCES that was registered with
# zel_add_test_support is not compiled again for that test: the test links the
# header's support library instead.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  set(sources)
  foreach(src IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_LIST_DIR} NORMALIZE)
    get_property(support GLOBAL PROPERTY "ZEL_TEST_SUPPORT:${src}")
    if(support)
      list(APPEND ARG_LIBS ${support})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  _zel_test_build_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  # The time-out only stops a hung program: a loaded machine (two cores with
  # a build beside) runs a sanitizer build of a device test several times
  # slower than an idle one, and no test may fail for that.
  if(NOT ARG_TIMEOUT OR ARG_TIMEOUT LESS 600)
    set(ARG_TIMEOUT 600)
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
  # Coverage counters for libFuzzer in everything the fuzz targets link: the
  # project's libraries (see zel_add_library) and the fuzz targets themselves.
  # The tests, benchmarks and Simvex have no use for them; the program Zel
  # has them only to share the libraries' precompiled header.
  set(ZEL_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()
if(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The environment of every test: the offscreen platform, the reference
# fixtures and, in a sanitizer build, a run that stops at the first fault and
# checks for leaks at its end. cmake/lsan.supp names the leaks of system
# libraries (fonts, graphics drivers, ...) that are not ours to fix.
# Temporary files of the tests go below the build folder, emptied before the
# tests start and removed after the last one (see zel_require_test_tmp), so
# that a test killed at its time-out leaves nothing in the system's folder.
set(ZEL_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
# Qt Test's watchdog (five minutes a function by default) keeps the
# deadline of an earlier function when its thread is not scheduled between
# two of them, and so ends a program five minutes after that whatever ran
# since: on a loaded machine any program that runs longer is at risk. CTest's
# time-out stops a hung program instead.
set(ZEL_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_DISABLE_SANDBOX=1"
  "QTEST_FUNCTION_TIMEOUT=3600000"
  "ZEL_FIXTURES_DIR=${ZEL_FIXTURES_DIR}"
  "TMPDIR=${ZEL_TEST_TMP}")
if(ZEL_SANITIZE)
  list(APPEND ZEL_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

# Every test of the calling folder (call it after the folder's last test)
# needs the test temporary folder: CTest empties it before the first such test
# and removes it after the last, whichever tests a run selects.
function(zel_require_test_tmp)
  get_property(made GLOBAL PROPERTY ZEL_TEST_TMP_MADE)
  if(NOT made)
    set_property(GLOBAL PROPERTY ZEL_TEST_TMP_MADE ON)
    add_test(NAME zel_test_tmp_setup
      COMMAND ${CMAKE_COMMAND} -DZEL_TEST_TMP=${ZEL_TEST_TMP} -DMODE=setup -P ${CMAKE_SOURCE_DIR}/cmake/test_tmp.cmake)
    add_test(NAME zel_test_tmp_cleanup
      COMMAND ${CMAKE_COMMAND} -DZEL_TEST_TMP=${ZEL_TEST_TMP} -DMODE=cleanup -P ${CMAKE_SOURCE_DIR}/cmake/test_tmp.cmake)
    set_tests_properties(zel_test_tmp_setup PROPERTIES FIXTURES_SETUP zel_test_tmp)
    set_tests_properties(zel_test_tmp_cleanup PROPERTIES FIXTURES_CLEANUP zel_test_tmp)
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests zel_test_tmp_setup zel_test_tmp_cleanup)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED zel_test_tmp)
  endif()
endfunction()

# moc reads every header that a file includes, wherever it finds it: through
# the compiler's own include folders, that is all of the C++ standard library
# it pulls in, for each file it reads. That took most of moc's time, and moc
# finds no class of ours there. zel_moc_without_system_includes() (call it
# once every target is defined) lets moc, for every target with AUTOMOC, leave
# out the compiler's own folders from its include path; the folders of the
# project, Qt and the other libraries stay.
function(zel_moc_without_system_includes)
  get_target_property(moc Qt6::moc LOCATION)
  set(patterns)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND patterns "    \"-I${dir}\") ;;\n")
  endforeach()
  set(wrapper ${CMAKE_BINARY_DIR}/zel_moc)
  file(WRITE ${wrapper}.tmp "#!/bin/sh
# Runs moc without the compiler's own include folders (made by ZelBuild.cmake).
for arg; do
  shift
  case \"$arg\" in
${patterns}    *) set -- \"$@\" \"$arg\" ;;
  esac
done
exec \"${moc}\" \"$@\"
")
  file(COPY_FILE ${wrapper}.tmp ${wrapper} ONLY_IF_DIFFERENT)
  file(REMOVE ${wrapper}.tmp)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
  endwhile()
endfunction()
