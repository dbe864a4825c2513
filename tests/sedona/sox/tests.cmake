zel_add_test(tst_dasp_message SOURCES tst_dasp_message.cpp LIBS zel_sox TIMEOUT 60)
zel_add_test(tst_dasp_windows SOURCES tst_dasp_windows.cpp LIBS zel_sox TIMEOUT 60)
zel_add_test(tst_dasp_session SOURCES tst_dasp_session.cpp LIBS zel_sox TIMEOUT 60)
