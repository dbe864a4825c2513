set(_shell_libs zel_shell)
zel_add_test(tst_main_window SOURCES tst_main_window.cpp LIBS ${_shell_libs})
# Some cases look at the assembled application folder.
add_dependencies(tst_main_window Zel)
zel_add_test(tst_zel_program SOURCES tst_zel_program.cpp TIMEOUT 240)
add_dependencies(tst_zel_program Zel)
zel_add_test(tst_projects SOURCES tst_projects.cpp LIBS ${_shell_libs})
zel_add_test(tst_data_folders SOURCES tst_data_folders.cpp LIBS ${_shell_libs})
zel_add_test(tst_options SOURCES tst_options.cpp LIBS ${_shell_libs})
