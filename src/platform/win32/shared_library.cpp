#include "platform/shared_library.h"

#include <windows.h>

namespace tessal::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::vector<std::string>& names, std::string& error) {
    error = "no library named";
    for (const std::string& name : names) {
        // The program's own folder and System32 only: never the current
        // folder, where anyone could leave a library of that name.
        if (HMODULE module = ::LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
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
