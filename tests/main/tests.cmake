# The program starts to its window and ends cleanly, with the offscreen platform.
add_test(NAME zel_starts_and_exits COMMAND Zel)
set_tests_properties(zel_starts_and_exits PROPERTIES
  TIMEOUT 60
  ENVIRONMENT "${ZEL_TEST_ENVIRONMENT};ZEL_EXIT_AFTER_MS=300")
