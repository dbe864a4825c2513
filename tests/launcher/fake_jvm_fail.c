/* A JVM library whose VM creation always fails. */
typedef int jint;
__attribute__((visibility("default"))) jint JNI_CreateJavaVM(void **vm, void **env, void *args)
{
    (void)vm; (void)env; (void)args;
    return -1; /* JNI_ERR */
}
