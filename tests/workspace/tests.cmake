zel_add_test(tst_note_sheet SOURCES tst_note_sheet.cpp ../common/model2_support.h LIBS zel_workspace zel_sedona zel_foundation)
