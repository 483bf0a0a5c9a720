// thread_local objects with destructors are used across the tree (log stamps,
// compiled expressions, per-thread handles); their destructors must run while
// the thread's thread_local storage still exists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

thread_local int touched = 0;

struct SeenAtThreadEnd {
    int* out;
    ~SeenAtThreadEnd() { *out = touched; }
};

TEST(ThreadLocal, DestructorAtThreadEndStillSeesTheThreadsStorage) {
    // Read after the storage was freed, `touched` would be made afresh and read 0.
    int seen = -1;
    std::thread([&seen] {
        thread_local SeenAtThreadEnd probe{&seen};
        (void)probe;
        touched = 5;
    }).join();
    EXPECT_EQ(seen, 5);
}

// Made for the first time while another thread_local is being destroyed (a
// destructor that logs, say): its destructor too runs before the storage goes.
struct MadeLate {
    int* out;
    ~MadeLate() { *out = touched; }
};

struct MakesOneAtThreadEnd {
    int* out;
    ~MakesOneAtThreadEnd() {
        thread_local MadeLate late{out};
        (void)late;
    }
};

TEST(ThreadLocal, OneMadeDuringAnothersDestructorStillSeesTheThreadsStorage) {
    int seen = -1;
    std::thread([&seen] {
        thread_local MakesOneAtThreadEnd maker{&seen};
        (void)maker;
        touched = 7;
    }).join();
    EXPECT_EQ(seen, 7);
}

}  // namespace

// At exit the main thread's thread_local objects go before the static
// objects made before them, so one whose destructor logs still finds the
// log. A program of its own shows it, since it takes the program's end.
TEST(ThreadLocal, TheMainThreadsAreDestroyedBeforeTheStaticObjectsAtExit) {
    const std::string command = std::string("\"") + TESSAL_EXIT_ORDER_PROBE + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
