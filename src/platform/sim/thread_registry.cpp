#include "platform/sim/thread_registry.h"

#include "platform/text.h"

#include <pthread.h>

namespace tessal::platform::sim {

void ThreadRegistry::set_current_name(std::u16string_view name) {
    std::string utf8 = utf16_to_utf8(name);
    std::size_t cut = std::min<std::size_t>(utf8.size(), 15);
    while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;  // never split a character
    }
    utf8.resize(cut);
    pthread_setname_np(pthread_self(), utf8.c_str());
    std::lock_guard lock(mutex_);
    by_thread_[std::this_thread::get_id()] = std::u16string(name);
    order_.emplace_back(name);
}

std::u16string ThreadRegistry::name_of(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    const auto it = by_thread_.find(thread);
    return it == by_thread_.end() ? std::u16string() : it->second;
}

std::vector<std::u16string> ThreadRegistry::names() const {
    std::lock_guard lock(mutex_);
    return order_;
}

}  // namespace tessal::platform::sim
