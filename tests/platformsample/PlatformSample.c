/* A module for the platform tests to load; on Windows it also carries a version resource. */
int PlatformSampleAnswer(void) { return 42; }
