/*
 * Names the calling thread and keeps the full name under one mutex, both by thread id, where a
 * later name replaces the earlier one, and in a list that holds each name given, repeats included.
 */
#include "platform/sim/thread_registry.h"

#include "platform/text.h"
#include "platform/thread_name.h"

namespace tessal::platform::sim {

void ThreadRegistry::set_current_name(std::u16string_view name) {
    set_current_thread_name(utf16_to_utf8(name));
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
