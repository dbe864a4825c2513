zel_add_fuzzer(fuzz_dasp_message SOURCES fuzz_dasp_message.cpp LIBS zel_sox)
zel_add_fuzzer(fuzz_dasp_session SOURCES fuzz_dasp_session.cpp LIBS zel_sox)
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_sox.cmake)
