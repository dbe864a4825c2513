/* A loadable shared library that is not a JVM: it has no JNI_CreateJavaVM. */
int zel_fake_jvm_marker(void) { return 42; }
