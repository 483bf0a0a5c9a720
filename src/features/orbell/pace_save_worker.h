#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace tessal::features {

// Writes the pace state file on a thread of its own ("orbell-save"), so a
// disk slow to sync never holds the GUI thread. Bytes are written in the order
// given; bytes still waiting when newer ones come are skipped, since only the
// newest state matters.
class PaceSaveWorker {
public:
    // Writes the bytes whole and says what went wrong; on the worker thread.
    using Write = std::function<void(const QByteArray& bytes)>;
    // How long shutdown waits for a write under way.
    static constexpr std::chrono::milliseconds JOIN_WAIT{2000};

    explicit PaceSaveWorker(Write write);
    // Writes what is still waiting, then joins within JOIN_WAIT; a write the
    // disk holds longer finishes on its own, keeping what it uses.
    ~PaceSaveWorker();
    PaceSaveWorker(const PaceSaveWorker&) = delete;
    PaceSaveWorker& operator=(const PaceSaveWorker&) = delete;

    void post(QByteArray bytes);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tessal::features
