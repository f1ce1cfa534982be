// A module that starts and stops but exports no GetPluginFactory: the host
// must refuse it with a clear message.
extern "C" {
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
