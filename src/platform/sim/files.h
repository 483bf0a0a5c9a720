#pragma once

#include "platform/files.h"

#include <cstddef>
#include <ios>
#include <mutex>
#include <optional>
#include <set>

namespace tessal::platform::sim {

// The simulated desktop's files are the real ones (tests use temporary
// folders), with Windows' rules on files in use and injectable faults.
class Files final : public platform::Files {
public:
    Result<std::string> read_all(std::u16string_view path) override;
    Status write_all(std::u16string_view path, std::string_view bytes) override;
    Status append(std::u16string_view path, std::string_view bytes) override;
    Status move(std::u16string_view from, std::u16string_view to, bool replace) override;
    Status remove(std::u16string_view path) override;
    Result<std::vector<FileEntry>> list(std::u16string_view folder) override;
    Result<FileEntry> stat(std::u16string_view path) override;
    Status set_times(std::u16string_view path, FileTime accessed, FileTime modified) override;
    Status create_folders(std::u16string_view path) override;

    // Faults.
    // The path is held open by another process without write sharing, as a
    // running executable is: writing or removing it fails with a sharing
    // violation, replacing it by a move with access denied; moving it away
    // works and takes the lock along.
    void lock(std::u16string_view path);
    void unlock(std::u16string_view path);
    // The nth move from now (1 = the next) fails with access denied.
    void fail_move(int nth);
    // The next write of any bytes stops after this many and fails as a full disk,
    // leaving the bytes written so far.
    void cut_next_write(std::size_t after_bytes);

    int moves_done() const;

private:
    std::string key(std::u16string_view path) const;
    Status write(std::u16string_view path, std::string_view bytes, std::ios::openmode mode);

    mutable std::mutex mutex_;
    std::set<std::string> locked_;
    int move_count_ = 0;
    std::set<int> failing_moves_;
    std::optional<std::size_t> cut_after_;
};

}  // namespace tessal::platform::sim
