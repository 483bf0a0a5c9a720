#pragma once

// Disks that fill up, for the tests of saves that must keep the old file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <optional>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#else
#include <windows.h>

#include "platform/win32/wide.h"
#endif

namespace tessal::test {

// While it lives, no file of this process may grow past `bytes`: the write
// that reaches the limit is cut short and the next one fails, as a full disk
// does. Linux only (the file size limit of the process); available() says
// whether it took hold. Keep every other file the test writes (its log)
// below the limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
#ifndef _WIN32
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            return;
        }
        rlimit limit = previous_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        // Past the limit the system also sends SIGXFSZ, which would end the test run.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!active_) {
            std::signal(SIGXFSZ, previous_handler_);
        }
#else
        (void)bytes;
#endif
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool available() const { return active_; }
    void lift() {
#ifndef _WIN32
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &previous_);
            std::signal(SIGXFSZ, previous_handler_);
            active_ = false;
        }
#endif
    }

private:
    bool active_ = false;
#ifndef _WIN32
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
#endif
};

#ifdef _WIN32
// The small drive the test script maps for this test binary under Wine
// (TESSAL_SMALL_DRIVE, "M:"): a file system of a few hundred kilobytes of
// its own. Empty when there is none, with the reason in `why`.
inline QString small_drive(QString* why) {
    const QString drive = qEnvironmentVariable("TESSAL_SMALL_DRIVE");
    if (drive.isEmpty() || !QDir(drive + QStringLiteral("/")).exists()) {
        const QString told = qEnvironmentVariable("TESSAL_SMALL_DRIVE_WHY");
        *why = !told.isEmpty() ? told
               : drive.isEmpty()
                   ? QStringLiteral("no small drive was mapped for this run (scripts/test-windows.sh maps one under Wine)")
                   : QStringLiteral("the small drive %1 is not there").arg(drive);
        return {};
    }
    return drive + QStringLiteral("/");
}

// A folder of its own on the small drive, emptied at the start (a run that
// ended early may have left one) and removed with the object.
class DriveFolder {
public:
    DriveFolder() {
        root_ = small_drive(&why_);
        if (root_.isEmpty()) {
            return;
        }
        folder_ = root_ + QStringLiteral("test-") + QString::number(GetCurrentProcessId());
        QDir(folder_).removeRecursively();
        if (!QDir().mkpath(folder_)) {
            why_ = QStringLiteral("cannot make a folder on the small drive %1").arg(root_);
            folder_.clear();
        }
    }
    ~DriveFolder() {
        if (!folder_.isEmpty()) {
            QDir(folder_).removeRecursively();
        }
    }
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    bool ready() const { return !folder_.isEmpty(); }
    const QString& root() const { return root_; }
    const QString& folder() const { return folder_; }
    const QString& why() const { return why_; }

private:
    QString root_;
    QString folder_;
    QString why_;
};
#endif

// A small file system of its own where the test's files go, filled up by the
// test itself. On Linux a tmpfs of `bytes` mounted on `folder` and unmounted
// again with the object (mounting needs root); on Windows a folder of its own
// on the small drive the test script maps (whatever its size). Where neither
// is there, mounted() is false and why() says so.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, std::uint64_t bytes) : folder_(folder) {
#ifndef _WIN32
        QDir().mkpath(folder);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = QStringLiteral("cannot mount a small tmpfs here (%1); it needs root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
#else
        (void)bytes;
        mounted_ = drive_.ready();
        folder_ = drive_.folder();
        why_ = drive_.why();
#endif
    }
    ~SmallFileSystem() {
#ifndef _WIN32
        if (mounted_) {
            ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
        }
#endif
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    // Where the files go.
    const QString& folder() const { return folder_; }

private:
#ifdef _WIN32
    DriveFolder drive_;
#endif
    QString folder_;
    bool mounted_ = false;
    QString why_;
};

// A disk with only so much room left, for the saves that must keep the old
// file. The test keeps the files it limits in folder(): on Linux the folder it
// gave, where the file size limit of the process does the limiting; on
// Windows a folder on the small drive, which limit() fills up but for the
// room asked for.
class LimitedDisk {
public:
    explicit LimitedDisk(const QString& folder) : folder_(folder) {
#ifndef _WIN32
        rlimit now{};
        available_ = ::getrlimit(RLIMIT_FSIZE, &now) == 0;
        if (!available_) {
            why_ = QStringLiteral("this system cannot limit a file's size");
        }
#else
        available_ = drive_.ready();
        folder_ = drive_.folder();
        why_ = drive_.why();
        if (available_) {
            DWORD sectors = 0;
            DWORD bytes = 0;
            DWORD free_clusters = 0;
            DWORD clusters = 0;
            if (GetDiskFreeSpaceW(reinterpret_cast<const wchar_t*>(drive_.root().utf16()), &sectors, &bytes,
                                  &free_clusters, &clusters) &&
                sectors * bytes > 0) {
                block_ = static_cast<std::uint64_t>(sectors) * bytes;
            }
        }
#endif
    }
    ~LimitedDisk() { lift(); }
    LimitedDisk(const LimitedDisk&) = delete;
    LimitedDisk& operator=(const LimitedDisk&) = delete;

    bool available() const { return available_; }
    const QString& why() const { return why_; }
    const QString& folder() const { return folder_; }
    // The unit the disk gives room in: 1 on Linux, the drive's block on Windows.
    std::uint64_t block() const { return block_; }
    // The room `file` has past its end without a new block.
    std::uint64_t slack(const QString& file) const {
        const auto size = static_cast<std::uint64_t>(QFileInfo(file).size());
        return (block_ - size % block_) % block_;
    }

    // Until lift(), `file` (a file to come, when blank) takes `bytes` more,
    // rounded down to the disk's block past its slack: the write that meets
    // the end is cut short and the next fails, as a full disk does. False when
    // the disk cannot be made so (the slack already holds more).
    bool limit(std::uint64_t bytes, const QString& file = {}) {
        lift();
        if (!available_) {
            return false;
        }
        const auto size = file.isEmpty() ? std::uint64_t{0} : static_cast<std::uint64_t>(QFileInfo(file).size());
#ifndef _WIN32
        limit_.emplace(size + bytes);
        return limit_->available();
#else
        (void)size;
        const std::uint64_t tail = file.isEmpty() ? 0 : slack(file);
        if (bytes < tail) {
            why_ = QStringLiteral("the file's last block already has room for %1 bytes").arg(tail);
            return false;
        }
        // Filled whole, then given back the room asked for in whole blocks.
        filler_ = drive_.root() + QStringLiteral("filler-") + QString::number(GetCurrentProcessId());
        QFile fill(filler_);
        if (!fill.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            why_ = QStringLiteral("cannot write a filler on the small drive: ") + fill.errorString();
            return false;
        }
        const QByteArray block(static_cast<qsizetype>(block_), 'f');
        while (fill.write(block) == block.size()) {
        }
        const qint64 full = fill.size();
        // The write the disk refused leaves its error on the file: cut it by name.
        fill.close();
        const auto give_back = static_cast<qint64>((bytes - tail) / block_ * block_);
        const qint64 whole = full / static_cast<qint64>(block_) * static_cast<qint64>(block_);
        // Cut only when it shrinks: a file kept at its size on a full disk is
        // refused too.
        if (give_back > whole || (whole - give_back != full && !QFile::resize(filler_, whole - give_back))) {
            why_ = QStringLiteral("cannot give back %1 of the filler's %2 bytes").arg(give_back).arg(full);
            return false;
        }
        ULARGE_INTEGER free_bytes{};
        if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(drive_.root().utf16()), &free_bytes, nullptr,
                                 nullptr) ||
            free_bytes.QuadPart != static_cast<std::uint64_t>(give_back)) {
            why_ = QStringLiteral("the small drive has %1 bytes free, not %2 (block %3, filler %4)")
                       .arg(free_bytes.QuadPart)
                       .arg(give_back)
                       .arg(block_)
                       .arg(full);
            return false;
        }
        return true;
#endif
    }
    void lift() {
#ifndef _WIN32
        limit_.reset();
#else
        if (!filler_.isEmpty()) {
            QFile::remove(filler_);
            filler_.clear();
        }
#endif
    }

    // The system's words for the write that found no room.
    static QString full_reason() {
#ifndef _WIN32
        return QString::fromLocal8Bit(std::strerror(EFBIG));
#else
        return QString::fromStdU16String(platform::win32::error_message(ERROR_DISK_FULL));
#endif
    }

private:
#ifdef _WIN32
    DriveFolder drive_;
    QString filler_;
#else
    std::optional<FileSizeLimit> limit_;
#endif
    QString folder_;
    bool available_ = false;
    QString why_;
    std::uint64_t block_ = 1;
};

}  // namespace tessal::test
