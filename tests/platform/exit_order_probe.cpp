// A program of its own for the thread_local test. At exit its thread_local
// ends the process: with 0 when the static objects made before it are still
// there, 3 when one is already destroyed. Its own code, 4, means the
// thread_local was never destroyed.
#include <cstdlib>

namespace {

struct StaticLog {
    bool alive = true;
    ~StaticLog() { alive = false; }
};

struct LogsAtExit {
    const StaticLog* made_before_main;
    const StaticLog* made_in_main;
    ~LogsAtExit() { std::_Exit(made_before_main->alive && made_in_main->alive ? 0 : 3); }
};

StaticLog made_before_main;

}  // namespace

int main() {
    static StaticLog made_in_main;
    thread_local LogsAtExit user{&made_before_main, &made_in_main};
    (void)user;
    return 4;
}
