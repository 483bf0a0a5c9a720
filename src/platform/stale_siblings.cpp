/*
 * Clears away temporary files that saves left behind in a folder. One function takes a single
 * target file, the other takes a folder and accepts leftovers of whichever file they belong to.
 * Both hand remove_dead a name test that yields the process id written in the name, and
 * remove_dead deletes the regular files whose process is neither this one nor still running.
 * Failures are swallowed, so a leftover that can't be removed simply stays.
 */
#include "platform/local_files.h"

#include <string>
#include <system_error>

namespace tessal::platform {

namespace {

// The process id of a sibling named <file name>.tmp-<pid>-<n>; nothing for any
// other name.
std::optional<std::uint32_t> sibling_pid(const std::filesystem::path::string_type& name,
                                         const std::filesystem::path::string_type& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::uint64_t pid = 0;
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        pid = pid * 10 + static_cast<std::uint64_t>(name[i] - '0');
        // Tested after each digit, so a long run of digits cannot wrap the 64-bit value round to
        // some other id: 4294967296 is already refused.
        if (pid > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    // Needs a digit, then a dash with something after it: "a.tmp-12-" and "a.tmp--3" are both
    // refused.
    if (i == digits || i + 1 >= name.size() || name[i] != '-') {
        return std::nullopt;
    }
    for (++i; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(pid);
}

std::filesystem::path::string_type tmp_marker() {
    std::filesystem::path::string_type marker;
    for (const char c : std::string(".tmp-")) {
        marker.push_back(static_cast<std::filesystem::path::value_type>(c));
    }
    return marker;
}

// Every sibling the name test picks whose process no longer runs.
template <class PidOf>
void remove_dead(const std::filesystem::path& folder, PidOf&& pid_of) {
    std::error_code ec;
    const std::uint32_t own = current_process_id();
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<std::uint32_t> pid = pid_of(it->path().filename().native());
        // This process's own may be a save of another thread in progress; a
        // running process's may be one of its saves.
        if (!pid || *pid == own || process_running(*pid)) {
            continue;
        }
        // Kept apart from ec, which ends the loop: one file that resists removal must not stop the
        // walk.
        std::error_code removed;
        if (it->is_regular_file(removed) && !removed) {
            std::filesystem::remove(it->path(), removed);
        }
    }
}

}  // namespace

void remove_stale_siblings(const std::filesystem::path& file) {
    // A bare file name has an empty parent path, which cannot be listed.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const auto prefix = file.filename().native() + tmp_marker();
    remove_dead(folder, [&prefix](const auto& name) { return sibling_pid(name, prefix); });
}

void remove_stale_saves(const std::filesystem::path& folder) {
    const auto marker = tmp_marker();
    remove_dead(folder, [&marker](const auto& name) -> std::optional<std::uint32_t> {
        // The last marker counts, since the saved file's own name may contain one:
        // "a.tmp-b.tmp-12-3" gives 12.
        const auto at = name.rfind(marker);
        if (at == std::filesystem::path::string_type::npos || at == 0) {
            return std::nullopt;
        }
        return sibling_pid(name, name.substr(0, at) + marker);
    });
}

}  // namespace tessal::platform
