# Graphics editor: scene, object items, commands, page writing, view,
# property editing, dialogs and the palette.
foreach(t tst_graphic_scene tst_graphic_page_writer tst_graphic_view tst_graphic_dialogs tst_graphic_clipboard tst_graphic_property_editing)
  zel_add_test(${t} SOURCES ${t}.cpp graphicseditor_test_support.h ../graphics/graphics_test_support.h
    ../common/model2_support.h LIBS zel_graphicseditor)
endforeach()
target_include_directories(tst_graphic_scene PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_include_directories(tst_graphic_page_writer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_include_directories(tst_graphic_view PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_include_directories(tst_graphic_dialogs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_include_directories(tst_graphic_clipboard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_include_directories(tst_graphic_property_editing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
target_sources(tst_graphic_clipboard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/slot_editor_support.h)
target_compile_definitions(tst_graphic_page_writer PRIVATE ZEL_GX_EDITOR_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

# A window to look at (not a test).
add_executable(graphics_demo ${CMAKE_CURRENT_LIST_DIR}/graphics_demo.cpp)
target_include_directories(graphics_demo PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../graphics
  ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(graphics_demo PRIVATE zel_graphicseditor Qt6::Test)
target_compile_definitions(graphics_demo PRIVATE ZEL_SOURCE_APP="${CMAKE_SOURCE_DIR}/app" ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR}")
zel_add_test(tst_graphic_user_libs SOURCES tst_graphic_user_libs.cpp LIBS zel_graphicseditor)

# The user-library palette and dialogs to look at (not a test).
add_executable(user_libs_demo ${CMAKE_CURRENT_LIST_DIR}/user_libs_demo.cpp)
target_link_libraries(user_libs_demo PRIVATE zel_graphicseditor)

# The code editors on web pages run a real web engine: their own label, so
# they can be run (or left out) together.
zel_add_test(tst_web_code_editors SOURCES tst_web_code_editors.cpp graphicseditor_test_support.h
  ../graphics/graphics_test_support.h ../common/model2_support.h LIBS zel_graphicseditor zel_workspace LABELS webengine)
target_include_directories(tst_web_code_editors PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics)
# The web engine's own code frees some objects with a size other than the one
# it allocated them with; the address checker would stop at the first.
set(_zel_web_env ${ZEL_TEST_ENVIRONMENT})
list(TRANSFORM _zel_web_env REPLACE "^ASAN_OPTIONS=(.*)$" "ASAN_OPTIONS=\\1:new_delete_type_mismatch=0")
set_tests_properties(tst_web_code_editors PROPERTIES ENVIRONMENT "${_zel_web_env}")
zel_add_test(tst_adapter_conversion_dialog SOURCES tst_adapter_conversion_dialog.cpp LIBS zel_graphicseditor)

# The binding dialogs to look at (not a test).
add_executable(binding_dialogs_demo ${CMAKE_CURRENT_LIST_DIR}/binding_dialogs_demo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot_editor_support.h ${CMAKE_CURRENT_LIST_DIR}/../common/model2_support.h)
set_target_properties(binding_dialogs_demo PROPERTIES AUTOMOC ON)
target_include_directories(binding_dialogs_demo PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../graphics
  ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(binding_dialogs_demo PRIVATE zel_graphicseditor Qt6::Test)
target_compile_definitions(binding_dialogs_demo PRIVATE ZEL_SOURCE_APP="${CMAKE_SOURCE_DIR}/app" ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR}")
