#include "platform/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tessal::platform {

// POSIX build; the Win32 backend defines its own in win32/thread_names.cpp.
void set_current_thread_name(const std::string& name) {
    // The kernel refuses names of 16 bytes or more: cut at 15, never inside a character.
    std::size_t cut = std::min<std::size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
}

// Linux lists them under /proc.
std::vector<std::string> running_thread_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace tessal::platform
