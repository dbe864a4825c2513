zel_add_benchmark(bench_sax SOURCES bench_sax.cpp LIBS zel_sedona zel_foundation)
