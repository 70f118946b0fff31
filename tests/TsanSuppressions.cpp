// Linked into the test binaries of a ThreadSanitizer build. The system's
// cpp-httplib (the tests' fake services) is not instrumented, so hand-overs
// between its own threads look like races; reports whose stacks pass through
// it are left out.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
