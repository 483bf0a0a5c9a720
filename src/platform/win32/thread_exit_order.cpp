// The destructors of thread_local objects, registered through
// __cxa_thread_atexit, must run while the ending thread's thread_local
// storage still exists. mingw-w64 emulates that storage: winpthreads frees it
// through a pthread key destructor as the thread function returns. Both
// stock registrations get the order wrong:
//   - the CRT's (libmingw32, linked first in every GUI program through Qt's
//     entry point) runs the destructors at DLL_THREAD_DETACH, after the
//     storage is gone, so each one works on freed memory and the heap
//     corrupts;
//   - libstdc++'s runs them from a key destructor of its own, but a
//     thread_local first made during that run waits for winpthreads' next
//     pass, which comes after the storage is freed.
// This definition, an object file of every program, wins over both: the
// destructors run from a key made before any constructor of the program
// (winpthreads calls key destructors in the order the keys were made, and the
// storage's key is made on the first thread_local use), and it keeps running
// until no destructor registers another.
//
// The main thread never ends through a key destructor: its run is registered
// with atexit on its first registration, as libstdc++ does, so at exit its
// thread_local objects are destroyed before every static object made before
// them, which a destructor that logs still finds alive.
//
// The unit reaches every program as an object file of the program itself
// (tessal_platform hands it to each executable, see its CMake file): a linker
// takes an object file on its command line whole, where it would take a
// library member only for a symbol something calls, and nothing calls into it.

#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {

struct Destructor {
    void (*destroy)(void*);
    void* object;
    Destructor* next;
};

pthread_key_t destructors_key;
bool key_made = false;
pthread_t main_thread;
bool main_run_registered = false;  // touched on the main thread only

void run_destructors(void* list) {
    // A destructor may make another thread_local; that one is run here too.
    while (list != nullptr) {
        auto* d = static_cast<Destructor*>(list);
        list = d->next;
        pthread_setspecific(destructors_key, list);
        d->destroy(d->object);
        delete d;
        list = pthread_getspecific(destructors_key);
    }
    pthread_setspecific(destructors_key, nullptr);
}

void run_main_thread_destructors() {
    run_destructors(pthread_getspecific(destructors_key));
}

__attribute__((constructor(101))) void make_the_destructors_key_first() {
    main_thread = pthread_self();
    key_made = pthread_key_create(&destructors_key, run_destructors) == 0;
}

}  // namespace

extern "C" int __cxa_thread_atexit(void (*destroy)(void*), void* object, void* /*dso_handle*/) {
    if (!key_made) {
        return -1;
    }
    auto* d = new (std::nothrow) Destructor{destroy, object, static_cast<Destructor*>(pthread_getspecific(destructors_key))};
    if (d == nullptr) {
        return -1;
    }
    pthread_setspecific(destructors_key, d);
    if (!main_run_registered && pthread_equal(pthread_self(), main_thread)) {
        main_run_registered = std::atexit(run_main_thread_destructors) == 0;
    }
    return 0;
}
