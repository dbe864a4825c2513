include(${CMAKE_CURRENT_LIST_DIR}/tests_model2.cmake)
