// mingw-w64's emulated thread_local storage is freed at thread end by one
// winpthreads key destructor, and libstdc++ runs the thread_local objects'
// destructors from another; winpthreads calls them in the order the keys were
// made. The first use of a thread_local makes the storage key, so left alone
// the storage goes first and every thread_local destructor of an ending thread
// works on freed memory (the heap corrupts, the program crashes later). Making
// the destructors' key here, before any constructor of the program runs, puts
// the destructors first.

namespace {

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle);

void nothing(void*) {}

__attribute__((constructor(101))) void make_the_destructors_key_first() {
    // Registers nothing worth running on this thread; what counts is the key.
    __cxa_thread_atexit(nothing, nullptr, nullptr);
}

}  // namespace

// Named in the link of every program (see the CMake file), so this unit is
// never left out of one.
extern "C" const int tessal_thread_exit_order = 1;
