zel_add_benchmark(bench_dasp SOURCES bench_dasp.cpp LIBS zel_sox zel_simvex_core)
include(${CMAKE_CURRENT_LIST_DIR}/bench_sox.cmake)
# Reads the shared fixtures' real Sedona VM whole, beside the framework's own
# Java client; the application comes from scripts/make-realvm-bench-app.py.
zel_add_benchmark(bench_realvm_read SOURCES bench_realvm_read.cpp LIBS zel_wiresheet zel_sox Qt6::Test)
target_include_directories(bench_realvm_read PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
target_compile_definitions(bench_realvm_read PRIVATE ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
