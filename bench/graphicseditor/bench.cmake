zel_add_benchmark(bench_graphics_editor SOURCES bench_graphics_editor.cpp LIBS zel_graphicseditor zel_foundation)
zel_add_benchmark(bench_graphics_paste SOURCES bench_graphics_paste.cpp ../../tests/common/model2_support.h LIBS zel_graphicseditor zel_sedona zel_foundation Qt6::Test)
target_include_directories(bench_graphics_paste PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
add_dependencies(bench_graphics_paste zel_app_folder)
