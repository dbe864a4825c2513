zel_add_test(tst_logger SOURCES tst_logger.cpp LIBS zel_logging)

# A small program that installs the crash handler and crashes.
add_executable(found_crash_child ${CMAKE_CURRENT_LIST_DIR}/crash_child.cpp)
target_link_libraries(found_crash_child PRIVATE zel_logging)
target_compile_options(found_crash_child PRIVATE -O0 -Wno-infinite-recursion)
zel_add_test(tst_crash_handler SOURCES tst_crash_handler.cpp LIBS zel_logging)
target_compile_definitions(tst_crash_handler PRIVATE ZEL_CRASH_CHILD="$<TARGET_FILE:found_crash_child>")
add_dependencies(tst_crash_handler found_crash_child)
