zel_add_benchmark(bench_shell SOURCES bench_shell.cpp LIBS zel_shell)
add_dependencies(bench_shell Zel)
