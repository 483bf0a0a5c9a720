#include "platform/shared_library.h"

#include <windows.h>

namespace tessal::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::vector<std::string>& names, std::string& error) {
    error = "no library named";
    for (const std::string& name : names) {
        if (HMODULE module = ::LoadLibraryA(name.c_str())) {
            error.clear();
            return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
        }
        error = name + ": cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
    }
    return nullptr;
}

SharedLibrary::~SharedLibrary() {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace tessal::platform
