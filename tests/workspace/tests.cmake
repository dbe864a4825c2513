zel_add_test(tst_note_sheet SOURCES tst_note_sheet.cpp ../common/model2_support.h LIBS zel_workspace zel_sedona zel_foundation)
zel_add_test(tst_mediator_base SOURCES tst_mediator_base.cpp workspace_test_support.h LIBS zel_workspace)

# Custom-view plug-ins of the tests, loaded from a test's plug-ins folder.
foreach(plugin plain_view_plugin other_plugin)
  add_library(zel_test_${plugin} MODULE ${CMAKE_CURRENT_LIST_DIR}/plugin/${plugin}.cpp)
  target_link_libraries(zel_test_${plugin} PRIVATE Qt6::Core Qt6::Widgets zel_views)
  target_include_directories(zel_test_${plugin} PRIVATE ${CMAKE_SOURCE_DIR}/src/sedona)
  set_target_properties(zel_test_${plugin} PROPERTIES AUTOMOC ON PREFIX "lib")
  # The host program does not export its type information to plug-ins.
  if(ZEL_SANITIZE)
    target_compile_options(zel_test_${plugin} PRIVATE -fno-sanitize=vptr)
  endif()
endforeach()
zel_add_test(tst_plugin_manager SOURCES tst_plugin_manager.cpp workspace_test_support.h ../common/model2_support.h
  LIBS zel_workspace zel_sedona zel_foundation)
add_dependencies(tst_plugin_manager zel_test_plain_view_plugin zel_test_other_plugin)
target_compile_definitions(tst_plugin_manager PRIVATE
  ZEL_PLAIN_VIEW_PLUGIN="$<TARGET_FILE:zel_test_plain_view_plugin>"
  ZEL_OTHER_PLUGIN="$<TARGET_FILE:zel_test_other_plugin>")
zel_add_test(tst_app_tree SOURCES tst_app_tree.cpp workspace_test_support.h ../common/model2_support.h
  LIBS zel_workspace zel_sedona zel_foundation)
zel_add_test(tst_device_mediator SOURCES tst_device_mediator.cpp workspace_test_support.h
  LIBS zel_workspace zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_device_mediator zel_sedona_kits zel_app_folder zel_test_plain_view_plugin)
target_compile_definitions(tst_device_mediator PRIVATE
  ZEL_PLAIN_VIEW_PLUGIN="$<TARGET_FILE:zel_test_plain_view_plugin>")
zel_add_test(tst_workspace_wiring SOURCES tst_workspace_wiring.cpp workspace_test_support.h
  LIBS zel_workspace zel_wiresheet zel_kitmanagement zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_workspace_wiring zel_sedona_kits zel_app_folder)
zel_add_test(tst_graphic_pages SOURCES tst_graphic_pages.cpp workspace_test_support.h
  LIBS zel_workspace zel_graphicseditor zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_graphic_pages zel_sedona_kits zel_app_folder)
zel_add_test(tst_mediator_commands SOURCES tst_mediator_commands.cpp workspace_test_support.h
  LIBS zel_workspace zel_wiresheet zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_mediator_commands zel_sedona_kits zel_app_folder)
# A window to look at by eye: the "Add ..." and "&Actions" menus and the
# parameter dialog on the simulator.
add_executable(workspace_commands_preview ${CMAKE_CURRENT_LIST_DIR}/commands_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace_test_support.h)
target_include_directories(workspace_commands_preview PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../common)
target_link_libraries(workspace_commands_preview PRIVATE zel_workspace zel_simvex_core Qt6::Test)
target_compile_definitions(workspace_commands_preview PRIVATE ZEL_APP_DIR="${ZEL_APP_DIR}")
set_target_properties(workspace_commands_preview PROPERTIES AUTOMOC ON)
add_dependencies(workspace_commands_preview zel_sedona_kits zel_app_folder)
zel_add_test(tst_app_tree_dnd SOURCES tst_app_tree_dnd.cpp workspace_test_support.h ../common/model2_support.h
  LIBS zel_workspace zel_sedona zel_foundation)
zel_add_test(tst_full_data_loader SOURCES tst_full_data_loader.cpp simvex_device_support.h workspace_test_support.h
  LIBS zel_workspace zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_full_data_loader zel_sedona_kits zel_app_folder)
zel_add_test(tst_mediator_print SOURCES tst_mediator_print.cpp simvex_device_support.h workspace_test_support.h
  LIBS zel_workspace zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_mediator_print zel_sedona_kits zel_app_folder)
zel_add_test(tst_component_pickers SOURCES tst_component_pickers.cpp simvex_device_support.h workspace_test_support.h
  LIBS zel_workspace zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 120)
add_dependencies(tst_component_pickers zel_sedona_kits zel_app_folder)
zel_add_test(tst_graphic_deploy SOURCES tst_graphic_deploy.cpp workspace_test_support.h ../common/model2_support.h
  ../deployment/deploy_test_support.h
  LIBS zel_workspace zel_deployment zel_graphicseditor zel_simvex_core zel_sox zel_sedona zel_foundation TIMEOUT 180)
add_dependencies(tst_graphic_deploy zel_sedona_kits zel_app_folder)
target_include_directories(tst_graphic_deploy PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../deployment)
