/* The three entry points a module exports, doing nothing. */
__attribute__((visibility("default"))) int ModuleEntry(void* handle) { (void)handle; return 1; }
__attribute__((visibility("default"))) int ModuleExit(void) { return 1; }
__attribute__((visibility("default"))) void* GetPluginFactory(void) { return 0; }
