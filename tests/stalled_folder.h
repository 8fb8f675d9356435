// A folder whose files cannot be opened for a while, as a network share that
// hangs: every open of a file in it waits until release(). fanotify, so
// Linux and root only; the kernel lets the waiting opens through when the
// hold ends, also when the test dies.
#pragma once

#include <QFile>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

class StalledFolder {
public:
    explicit StalledFolder(const QString &folder)
    {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                        QFile::encodeName(folder).constData()) != 0)
            release();
    }
    ~StalledFolder() { release(); }
    StalledFolder(const StalledFolder &) = delete;
    StalledFolder &operator=(const StalledFolder &) = delete;

    bool holding() const { return fd_ >= 0; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Runs `f`; if it has not returned after `ms`, runs `unblock` (from another
// thread) so that the test fails instead of hanging. False then.
inline bool ReturnsWithin(int ms, const std::function<void()> &f, const std::function<void()> &unblock)
{
    std::mutex m;
    std::condition_variable cv;
    bool returned = false, unblocked = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return returned; })) {
            unblocked = true;
            unblock();
        }
    });
    f();
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_one();
    watchdog.join();
    return !unblocked;
}
