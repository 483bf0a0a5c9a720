#pragma once

#include "platform/files.h"
#include "platform/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {

// File steps std::filesystem lacks, each system its own way; the simulated
// desktop keeps its files, session mutexes and protection key with them.

// The last access time, which std::filesystem does not give.
std::optional<FileTime> file_access_time(const std::filesystem::path& file);
// The last write time of a file or folder at the file system's own
// resolution; std::filesystem on Windows (mingw) gives whole seconds only.
std::optional<FileTime> file_modified_time(const std::filesystem::path& file);
// Sets both times of `file`; the system's error when it refuses.
Status set_file_times(const std::filesystem::path& file, FileTime accessed, FileTime modified);

// The names of the files (not folders) in `folder`, in no particular order,
// whatever their attributes: Hidden and System files, which Windows' usual
// listings leave out, are named too.
Result<std::vector<std::u16string>> file_names(const std::filesystem::path& folder);

// Whether the system takes file names without regard to case (Windows), so
// one file answers to every case of its name.
bool file_names_ignore_case();

// Text that tells this user's files from other users' in a folder every user
// shares (the user id on Linux); empty where that folder is the user's own.
std::string user_tag();

// Exactly `size` bytes of `file`, when it is a regular file of this user's
// (never a link) holding nothing more; access others were given is taken away.
std::optional<std::string> read_private_file(const std::filesystem::path& file, std::size_t size);

// Creates `file` with `bytes`, readable by this user only, durably written
// before it appears under its name; never replaces an existing file.
bool create_private_file(const std::filesystem::path& file, std::string_view bytes);

// This process's id, and whether a process of the id runs now (an id the
// system will not answer about counts as running).
std::uint32_t current_process_id();
bool process_running(std::uint32_t pid);

// Removes the temporary siblings of `file` (<name>.tmp-<pid>-<n>) that a save
// killed part way left behind: those of processes no longer running.
// replace_file does it before each save.
void remove_stale_siblings(const std::filesystem::path& file);
// The same for every saved file of a folder, at start.
void remove_stale_saves(const std::filesystem::path& folder);

// Replaces `file` whole: the bytes go to a new temporary sibling, which is
// written, synced to the disk and closed, each step checked, before it takes
// the place of `file` (an existing file keeps its permissions). On any failure
// the sibling is removed, `file` is left as it was, and the system's error is
// returned: a full disk fails the write that meets it. Creates no folder.
Status replace_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tessal::platform
