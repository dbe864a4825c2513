zel_add_test(tst_ftp_deployer SOURCES tst_ftp_deployer.cpp LIBS zel_deployment TIMEOUT 120)
