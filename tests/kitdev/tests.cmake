zel_add_test(tst_code_editor SOURCES tst_code_editor.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_builder SOURCES tst_kit_builder.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_xml SOURCES tst_kit_xml.cpp LIBS zel_kitdev)
zel_add_test(tst_editor_config SOURCES tst_editor_config.cpp LIBS zel_kitdev)
