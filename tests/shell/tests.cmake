set(_shell_libs zel_shell)
zel_add_test(tst_main_window SOURCES tst_main_window.cpp LIBS ${_shell_libs})
# Some cases look at the assembled application folder.
add_dependencies(tst_main_window Zel Simvex zel_sedona_kits zel_app_folder)
zel_add_test(tst_zel_program SOURCES tst_zel_program.cpp TIMEOUT 240)
add_dependencies(tst_zel_program Zel)
zel_add_test(tst_projects SOURCES tst_projects.cpp LIBS ${_shell_libs})
zel_add_test(tst_data_folders SOURCES tst_data_folders.cpp LIBS ${_shell_libs} zel_kitdev_projects)
zel_add_test(tst_options SOURCES tst_options.cpp LIBS ${_shell_libs})
zel_add_test(tst_crash_report SOURCES tst_crash_report.cpp LIBS ${_shell_libs})
zel_add_test(tst_device_road SOURCES tst_device_road.cpp LIBS ${_shell_libs} zel_workspace zel_simvex_core zel_kitdev_window TIMEOUT 120)
add_dependencies(tst_device_road zel_sedona_kits zel_app_folder)
# Against the real Sedona VM and compiler of the shared fixtures (skips without them).
zel_add_test(tst_realvm_device SOURCES tst_realvm_device.cpp ../common/sedona_vm_support.h ../common/side_by_side_main.h
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_kitmanagement zel_sox zel_simvex_core TIMEOUT 900 LABELS realvm)
add_dependencies(tst_realvm_device zel_app_folder)
# Moves on the real VM: copies from what it holds, and a VM paused at each step.
zel_add_test(tst_realvm_move SOURCES tst_realvm_move.cpp ../common/sedona_vm_support.h ../common/side_by_side_main.h
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_sox TIMEOUT 600 LABELS realvm)
add_dependencies(tst_realvm_move zel_app_folder)
# Quitting right after a restart was asked of the real VM.
zel_add_test(tst_realvm_quit SOURCES tst_realvm_quit.cpp ../common/sedona_vm_support.h
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_kitmanagement zel_sox TIMEOUT 600 LABELS realvm)
add_dependencies(tst_realvm_quit zel_app_folder)
# A device's dialogs, boxes and menus while the device goes (the table of the
# owners that go the real ways).
zel_add_test(tst_owner_goes SOURCES tst_owner_goes.cpp
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_graphicseditor zel_simvex_core TIMEOUT 600)
add_dependencies(tst_owner_goes zel_sedona_kits zel_app_folder)
# The device stops or another session changes it under an operation (the
# Simvex program paused with SIGSTOP).
zel_add_test(tst_device_goes SOURCES tst_device_goes.cpp
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_graphicseditor zel_simvex_core zel_kitmanagement TIMEOUT 300)
add_dependencies(tst_device_goes zel_sedona_kits zel_app_folder Simvex)
# The views of a device after it was opened again, with a second session
# changing the application (the Simvex program).
zel_add_test(tst_live_views SOURCES tst_live_views.cpp
  LIBS ${_shell_libs} zel_workspace zel_wiresheet zel_kitmanagement zel_sox TIMEOUT 300)
add_dependencies(tst_live_views zel_sedona_kits zel_app_folder Simvex)
