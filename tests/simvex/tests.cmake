zel_add_test(tst_dasp_server SOURCES tst_dasp_server.cpp LIBS zel_simvex_core zel_sox TIMEOUT 60)
zel_add_test(tst_simvex SOURCES tst_simvex.cpp LIBS zel_simvex_core zel_sox TIMEOUT 60)
add_dependencies(tst_simvex zel_sedona_kits zel_app_folder Simvex)
# Simvex beside the real Sedona VM of the shared fixtures (the VM's side skips without them).
zel_add_test(tst_peer_parity SOURCES tst_peer_parity.cpp ../common/sedona_vm_support.h
  LIBS zel_simvex_core zel_sox TIMEOUT 120 LABELS realvm)
add_dependencies(tst_peer_parity zel_sedona_kits zel_app_folder)
