zel_add_test(tst_link_routing SOURCES tst_link_routing.cpp LIBS zel_wiresheet TIMEOUT 60)
zel_add_test(tst_wiresheet_device SOURCES tst_wiresheet_device.cpp sim_sheet_probe.h wiresheet_test_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 120)
add_dependencies(tst_wiresheet_device zel_sedona_kits zel_app_folder)
zel_add_test(tst_wiresheet_items SOURCES tst_wiresheet_items.cpp offline_sheet_support.h wiresheet_test_support.h
  ../common/model2_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 60)
add_dependencies(tst_wiresheet_items zel_sedona_kits zel_app_folder)
zel_add_test(tst_composite SOURCES tst_composite.cpp offline_sheet_support.h ../common/model2_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 60)
add_dependencies(tst_composite zel_sedona_kits zel_app_folder)
# A harness that shows a wire sheet of the simulator's application (not a test).
add_executable(wiresheet_demo ${CMAKE_CURRENT_LIST_DIR}/wiresheet_demo.cpp ${CMAKE_CURRENT_LIST_DIR}/wiresheet_test_support.h)
target_include_directories(wiresheet_demo PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(wiresheet_demo PRIVATE zel_wiresheet zel_simvex_core Qt6::Test)
target_compile_definitions(wiresheet_demo PRIVATE ZEL_APP_DIR="${ZEL_APP_DIR}" ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR}")
add_dependencies(wiresheet_demo zel_sedona_kits zel_app_folder)
zel_add_test(tst_wiresheet_composite_device SOURCES tst_wiresheet_composite_device.cpp sim_sheet_probe.h wiresheet_test_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 120)
add_dependencies(tst_wiresheet_composite_device zel_sedona_kits zel_app_folder)
zel_add_test(tst_find_dialog SOURCES tst_find_dialog.cpp LIBS zel_wiresheet TIMEOUT 60)
zel_add_test(tst_make_link SOURCES tst_make_link.cpp offline_sheet_support.h ../common/model2_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 60)
add_dependencies(tst_make_link zel_sedona_kits zel_app_folder)
zel_add_test(tst_user_libs SOURCES tst_user_libs.cpp LIBS zel_wiresheet TIMEOUT 60)
zel_add_test(tst_quick_link SOURCES tst_quick_link.cpp offline_sheet_support.h ../common/model2_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 60)
add_dependencies(tst_quick_link zel_sedona_kits zel_app_folder)
zel_add_test(tst_edit_action_dialog SOURCES tst_edit_action_dialog.cpp LIBS zel_wiresheet TIMEOUT 60)
zel_add_test(tst_comp_type_slot_list SOURCES tst_comp_type_slot_list.cpp offline_sheet_support.h ../common/model2_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 60)
add_dependencies(tst_comp_type_slot_list zel_sedona_kits zel_app_folder)
# The random walk of edits, on Simvex and on the real Sedona VM of the shared fixtures (skips without them).
zel_add_test(tst_random_walk SOURCES tst_random_walk.cpp wiresheet_test_support.h ../common/sedona_vm_support.h
  LIBS zel_wiresheet zel_simvex_core TIMEOUT 900 LABELS realvm)
add_dependencies(tst_random_walk zel_sedona_kits zel_app_folder)
