#pragma once

// Disks that fill up, for the tests of saves that must keep the old file.
#include <QDir>
#include <QString>

#include <cstdint>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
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

// A small file system of its own (a tmpfs of `bytes`) mounted on `folder`,
// unmounted again with the object. Mounting needs root on Linux; where it is
// refused, mounted() is false and why() says so.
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
        why_ = QStringLiteral("no small file system to mount on Windows");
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

private:
    QString folder_;
    bool mounted_ = false;
    QString why_;
};

}  // namespace tessal::test
