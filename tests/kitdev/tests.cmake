zel_add_test(tst_code_editor SOURCES tst_code_editor.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_builder SOURCES tst_kit_builder.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_xml SOURCES tst_kit_xml.cpp LIBS zel_kitdev)
zel_add_test(tst_editor_config SOURCES tst_editor_config.cpp LIBS zel_kitdev)
zel_add_test(tst_find_and_output SOURCES tst_find_and_output.cpp LIBS zel_kitdev)
zel_add_test(tst_kitdev_config_dialog SOURCES tst_kitdev_config_dialog.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_xml_view SOURCES tst_kit_xml_view.cpp LIBS zel_kitdev)

# The kit descriptor form to look at (not a test).
add_executable(kit_xml_demo ${CMAKE_CURRENT_LIST_DIR}/kit_xml_demo.cpp)
target_link_libraries(kit_xml_demo PRIVATE zel_kitdev)
