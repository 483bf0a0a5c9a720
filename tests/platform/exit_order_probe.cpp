// A program of its own for the thread_local test. At exit its thread_local
// ends the process: with 0 when the static objects made before it are still
// there, 3 when one is already destroyed. Its own code, 4, means the
// thread_local was never destroyed.
#include <cstdlib>

namespace {

// Outside the objects: a store to an object that its destructor ends would
// be optimised away.
bool before_main_alive = false;
bool in_main_alive = false;

struct StaticLog {
    bool* alive;
    explicit StaticLog(bool* flag) : alive(flag) { *alive = true; }
    ~StaticLog() { *alive = false; }
};

struct LogsAtExit {
    ~LogsAtExit() { std::_Exit(before_main_alive && in_main_alive ? 0 : 3); }
};

StaticLog made_before_main{&before_main_alive};

}  // namespace

int main() {
    static StaticLog made_in_main{&in_main_alive};
    thread_local LogsAtExit user;
    (void)user;
    return 4;
}
