zel_add_test(tst_kit_flows SOURCES tst_kit_flows.cpp kit_test_support.h
  LIBS zel_kitmanagement zel_simvex_core zel_sox TIMEOUT 180)
add_dependencies(tst_kit_flows zel_sedona_kits zel_app_folder)
zel_add_test(tst_kit_tree SOURCES tst_kit_tree.cpp kit_test_support.h
  LIBS zel_kitmanagement zel_simvex_core zel_sox QuaZip::QuaZip TIMEOUT 120)
add_dependencies(tst_kit_tree zel_sedona_kits zel_app_folder)
zel_add_test(tst_kit_panel SOURCES tst_kit_panel.cpp kit_test_support.h
  LIBS zel_kitmanagement zel_simvex_core zel_sox TIMEOUT 180)
add_dependencies(tst_kit_panel zel_sedona_kits zel_app_folder)
# Against the real Sedona VM and compiler of the shared fixtures (skips without them).
zel_add_test(tst_realvm_kits SOURCES tst_realvm_kits.cpp kit_test_support.h ../common/sedona_vm_support.h
  ../common/side_by_side_main.h
  LIBS zel_kitmanagement zel_simvex_core zel_sox TIMEOUT 300 LABELS realvm)
add_dependencies(tst_realvm_kits zel_app_folder)
# Uploads to the real Sedona VM that stop half way (skips without the fixture).
zel_add_test(tst_realvm_transfers SOURCES tst_realvm_transfers.cpp kit_test_support.h ../common/sedona_vm_support.h
  ../common/side_by_side_main.h
  LIBS zel_kitmanagement zel_simvex_core zel_sox TIMEOUT 1500 LABELS realvm)
add_dependencies(tst_realvm_transfers zel_app_folder)
# The check of app.sab before sending, row by row against the real Sedona compiler (skips without the fixture).
zel_add_test(tst_sab_check SOURCES tst_sab_check.cpp ../common/sedona_vm_support.h
  LIBS zel_kitmanagement zel_sox TIMEOUT 300 LABELS realvm)
