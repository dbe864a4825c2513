# Components, loaders, the device data store and the controller files.
zel_add_test(tst_component SOURCES tst_component.cpp ../common/model2_support.h LIBS zel_sedona zel_foundation)
zel_add_test(tst_component_loader SOURCES tst_component_loader.cpp ../common/model2_support.h LIBS zel_sedona zel_foundation)
zel_add_test(tst_sax SOURCES tst_sax.cpp ../common/model2_support.h LIBS zel_sedona zel_foundation)
zel_add_test(tst_controller_files SOURCES tst_controller_files.cpp ../common/model2_support.h LIBS zel_sedona zel_foundation)
