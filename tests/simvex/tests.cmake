zel_add_test(tst_dasp_server SOURCES tst_dasp_server.cpp LIBS zel_simvex_core zel_sox TIMEOUT 60)
zel_add_test(tst_simvex SOURCES tst_simvex.cpp LIBS zel_simvex_core zel_sox TIMEOUT 60)
add_dependencies(tst_simvex zel_sedona_kits zel_app_folder Simvex)
