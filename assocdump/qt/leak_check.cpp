// Under the leak checker (the sanitize build): the system font library keeps
// some allocations for the life of the process; they are not the windows'
// leaks. Other builds never call this.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
