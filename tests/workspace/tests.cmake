zel_add_test(tst_note_sheet SOURCES tst_note_sheet.cpp ../common/model2_support.h LIBS zel_workspace zel_sedona zel_foundation)
zel_add_test(tst_mediator_base SOURCES tst_mediator_base.cpp workspace_test_support.h LIBS zel_workspace)
