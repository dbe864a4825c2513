# The SOX response decoders and the file transfer's reply readers. They read
# the data folder that the build makes, for the schema of the decoded trees.
zel_add_fuzzer(fuzz_sox_response SOURCES fuzz_sox_response.cpp LIBS zel_sox)
target_compile_definitions(fuzz_sox_response PRIVATE ZEL_APP_DIR="${ZEL_APP_DIR}")
add_dependencies(fuzz_sox_response zel_sedona_kits zel_app_folder)
zel_add_fuzzer(fuzz_sox_file_transfer SOURCES fuzz_sox_file_transfer.cpp LIBS zel_sox)
