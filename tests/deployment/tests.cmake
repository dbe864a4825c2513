zel_add_test(tst_ftp_deployer SOURCES tst_ftp_deployer.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_gx_deployment SOURCES tst_gx_deployment.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_remote_backup SOURCES tst_remote_backup.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_downloads SOURCES tst_downloads.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_backup_dialog SOURCES tst_backup_dialog.cpp LIBS zel_deployment TIMEOUT 120)
# A look at the dialogs under a virtual display (not a test).
add_executable(deployment_dialogs_preview ${CMAKE_CURRENT_LIST_DIR}/dialogs_preview.cpp)
target_link_libraries(deployment_dialogs_preview PRIVATE zel_deployment)
