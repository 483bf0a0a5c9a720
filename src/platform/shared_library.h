#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tessal::platform {

// A system library opened when it is first needed instead of at process start:
// a library loaded with the executable brings its whole dependency tree into
// memory for the life of the process, used or not. Safe from any thread.
class SharedLibrary {
public:
    // The first of `names` that loads (each as the system loader looks it up);
    // null when none does, with the loader's words for the last one in `error`.
    static std::unique_ptr<SharedLibrary> open(const std::vector<std::string>& names, std::string& error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported function or object, or null.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace tessal::platform
