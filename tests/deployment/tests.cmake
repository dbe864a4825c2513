zel_add_test(tst_ftp_deployer SOURCES tst_ftp_deployer.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_gx_deployment SOURCES tst_gx_deployment.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_remote_backup SOURCES tst_remote_backup.cpp LIBS zel_deployment TIMEOUT 120)
zel_add_test(tst_downloads SOURCES tst_downloads.cpp LIBS zel_deployment TIMEOUT 120)
