zel_add_test(tst_code_editor SOURCES tst_code_editor.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_builder SOURCES tst_kit_builder.cpp LIBS zel_kitdev)
zel_add_test(tst_kit_xml SOURCES tst_kit_xml.cpp LIBS zel_kitdev)
zel_add_test(tst_editor_config SOURCES tst_editor_config.cpp LIBS zel_kitdev)
zel_add_test(tst_find_and_output SOURCES tst_find_and_output.cpp LIBS zel_kitdev)
zel_add_test(tst_kitdev_config_dialog SOURCES tst_kitdev_config_dialog.cpp LIBS zel_kitdev)
zel_add_test(tst_symbols SOURCES tst_symbols.cpp LIBS zel_kitdev)
zel_add_test(tst_file_tree SOURCES tst_file_tree.cpp LIBS zel_kitdev)
zel_add_test(tst_kitdev_window SOURCES tst_kitdev_window.cpp LIBS zel_kitdev_window)
add_dependencies(tst_kitdev_window zel_app_folder)
zel_add_test(tst_kit_install SOURCES tst_kit_install.cpp LIBS zel_kitdev_window zel_simvex_core zel_sox TIMEOUT 180)
add_dependencies(tst_kit_install zel_sedona_kits zel_app_folder)
zel_add_test(tst_kit_xml_view SOURCES tst_kit_xml_view.cpp LIBS zel_kitdev_window)

# The kit descriptor form to look at (not a test).
add_executable(kit_xml_demo ${CMAKE_CURRENT_LIST_DIR}/kit_xml_demo.cpp)
target_link_libraries(kit_xml_demo PRIVATE zel_kitdev_window)
zel_add_test(tst_kit_projects SOURCES tst_kit_projects.cpp LIBS zel_kitdev_projects)
# With the real Sedona compiler of the shared fixtures (skips without it).
zel_add_test(tst_real_kit_build SOURCES tst_real_kit_build.cpp ../common/sedona_vm_support.h
  LIBS zel_kitdev_window zel_kitdev_projects zel_sox TIMEOUT 300 LABELS realvm)
add_dependencies(tst_real_kit_build zel_app_folder)
