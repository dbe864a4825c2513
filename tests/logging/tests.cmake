zel_add_test(tst_logger SOURCES tst_logger.cpp LIBS zel_logging)
