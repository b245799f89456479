// Defaults of the sanitizer runtimes, read when a fuzz program starts: as in the test
// programs, no guessing of the extent of loaded modules' thread-local blocks, which misreads
// a block that starts 16 bytes into a page and crashes the leak check.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
