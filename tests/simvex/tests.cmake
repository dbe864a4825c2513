zel_add_test(tst_dasp_server SOURCES tst_dasp_server.cpp LIBS zel_simvex_core zel_sox TIMEOUT 60)
