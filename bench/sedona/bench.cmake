zel_add_benchmark(bench_sedona_schema SOURCES bench_sedona_schema.cpp LIBS zel_sedona zel_foundation)
include(${CMAKE_CURRENT_LIST_DIR}/bench_model2.cmake)
