zel_add_benchmark(bench_dasp SOURCES bench_dasp.cpp LIBS zel_sox zel_simvex_core)
include(${CMAKE_CURRENT_LIST_DIR}/bench_sox.cmake)
