zel_add_test(tst_code_editor SOURCES tst_code_editor.cpp LIBS zel_kitdev)
