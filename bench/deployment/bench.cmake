zel_add_benchmark(bench_deployment SOURCES bench_deployment.cpp LIBS zel_deployment Qt6::Test)
target_include_directories(bench_deployment PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests/deployment)
target_compile_definitions(bench_deployment PRIVATE ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
