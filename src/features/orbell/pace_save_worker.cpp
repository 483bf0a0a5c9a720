#include "features/orbell/pace_save_worker.h"

#include "core/log.h"
#include "platform/thread_name.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace tessal::features {

struct PaceSaveWorker::Shared {
    explicit Shared(Write w) : write(std::move(w)) {}

    Write write;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<QByteArray> waiting;
    bool stopping = false;
    bool ended = false;
};

PaceSaveWorker::PaceSaveWorker(Write write)
    : shared_(std::make_shared<Shared>(std::move(write))), thread_([shared = shared_] { run(shared); }) {}

PaceSaveWorker::~PaceSaveWorker() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    if (shared_->changed.wait_for(lock, JOIN_WAIT, [this] { return shared_->ended; })) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        core::log(QStringLiteral("orbell"), QStringLiteral("pace state save still under way at exit; left to finish"));
        thread_.detach();
    }
}

void PaceSaveWorker::post(QByteArray bytes) {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting = std::move(bytes);
    shared_->changed.notify_all();
}

void PaceSaveWorker::run(const std::shared_ptr<Shared>& shared) {
    platform::set_current_thread_name("orbell-save");
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->waiting || shared->stopping; });
        if (!shared->waiting) {
            break;  // stopping, nothing left to write
        }
        const QByteArray bytes = std::move(*shared->waiting);
        shared->waiting.reset();
        lock.unlock();
        shared->write(bytes);
        lock.lock();
    }
    shared->ended = true;
    shared->changed.notify_all();
}

}  // namespace tessal::features
