zel_add_benchmark(bench_sedona_schema SOURCES bench_sedona_schema.cpp LIBS zel_sedona zel_foundation)
include(${CMAKE_CURRENT_LIST_DIR}/bench_model2.cmake)
target_include_directories(bench_sedona_schema PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
