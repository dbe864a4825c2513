# Graphics model: page format and documents, widgets, binding, libraries and
# the navigation file.
foreach(t tst_gx_page tst_gx_page_io tst_gx_widgets tst_gx_binding tst_gx_lib_db tst_graphics_nav tst_web_app)
  zel_add_test(${t} SOURCES ${t}.cpp graphics_test_support.h ../common/model2_support.h LIBS zel_graphics)
endforeach()
