zel_add_test(tst_link_routing SOURCES tst_link_routing.cpp LIBS zel_wiresheet TIMEOUT 60)
