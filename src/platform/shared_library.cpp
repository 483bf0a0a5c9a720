#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tessal::platform {

// POSIX build; the Win32 backend defines its own in win32/shared_library.cpp.
std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::vector<std::string>& names, std::string& error) {
    error = "no library named";
    for (const std::string& name : names) {
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            error.clear();
            return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
        }
        const char* why = ::dlerror();
        error = why ? why : name + ": cannot be loaded";
    }
    return nullptr;
}

SharedLibrary::~SharedLibrary() {
    ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace tessal::platform
