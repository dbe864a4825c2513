zel_add_benchmark(bench_code_editor SOURCES bench_code_editor.cpp LIBS zel_kitdev)
zel_add_benchmark(bench_symbols SOURCES bench_symbols.cpp LIBS zel_kitdev)
