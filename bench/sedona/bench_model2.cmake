zel_add_benchmark(bench_sax SOURCES bench_sax.cpp LIBS zel_sedona zel_foundation)
target_include_directories(bench_sax PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
