#include "platform/sim/session_mutex.h"

#include "platform/environment.h"
#include "platform/local_files.h"
#include "platform/local_locks.h"
#include "platform/text.h"

#include <string>

namespace tessal::platform::sim {

namespace {

class LockFileMutex final : public NamedMutex {
public:
    explicit LockFileMutex(std::unique_ptr<ByteRangeLock> lock) : lock_(std::move(lock)) {}
    bool already_existed() const override { return lock_ == nullptr; }

private:
    std::unique_ptr<ByteRangeLock> lock_;  // none: another handle holds the lock
};

}  // namespace

std::filesystem::path session_mutex_file(const Environment& env, std::u16string_view name) {
    std::string file;
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'_' || c == u'-' || c == u'.';
        file += plain ? static_cast<char>(c) : '_';
    }
    const auto runtime = env.variable(u"XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty()) {
        return std::filesystem::path(utf16_to_utf8(*runtime)) / (file + ".lock");
    }
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        temp = "/tmp";
    }
    const std::string user = user_tag();
    return temp / (user.empty() ? file + ".lock" : file + "-" + user + ".lock");
}

Result<std::unique_ptr<NamedMutex>> open_session_mutex(const std::filesystem::path& file) {
    // The lock file's errors carry POSIX numbers, which the mutex's callers
    // read as Windows codes (EIO is 5, Windows' access denied, which means
    // another copy): keep the text, not the number.
    const auto mutex_error = [](OsError error) {
        error.code = kErrorGenFailure;
        return error;
    };
    auto opened = open_local_lock(file.u16string());
    if (!opened) {
        return mutex_error(opened.error());
    }
    auto lock = std::move(opened.value());
    const auto held = lock->try_lock(ByteRange{0, 1});
    if (!held) {
        return mutex_error(held.error());
    }
    if (!held.value()) {
        lock.reset();
    }
    return std::unique_ptr<NamedMutex>(std::make_unique<LockFileMutex>(std::move(lock)));
}

}  // namespace tessal::platform::sim
