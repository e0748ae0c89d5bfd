/* A library with one entry point, copied by the tests to where a program must not load it from. */
#if defined(_WIN32)
#define PLANTED_EXPORT __declspec(dllexport)
#else
#define PLANTED_EXPORT __attribute__((visibility("default")))
#endif

PLANTED_EXPORT int PlantedEntry(void) { return 42; }
