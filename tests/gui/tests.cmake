zel_add_test(tst_app_paths SOURCES tst_app_paths.cpp LIBS zel_foundation)
zel_add_test(tst_file_utils SOURCES tst_file_utils.cpp LIBS zel_foundation)
zel_add_test(tst_utils SOURCES tst_utils.cpp LIBS zel_foundation)
zel_add_test(tst_reporter SOURCES tst_reporter.cpp LIBS zel_foundation)
