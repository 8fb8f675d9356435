// The 50 ms edge on a loaded machine: a peer that writes numbered pieces of
// 8 bytes at absolute times, and threads that keep every core busy. The
// peer runs at real-time priority where the system allows it, so the pauses
// on the line are the ones asked for and not the peer's own lateness.
// Shared by tst_serial and bench_serial.
#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace paced {

constexpr int PieceSize = 8;

class MachineLoad {
public:
    explicit MachineLoad(unsigned threads = std::max(1u, std::thread::hardware_concurrency()))
    {
        for (unsigned i = 0; i < threads; ++i)
            load_.emplace_back([this] {
                volatile unsigned long x = 0;
                while (running_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~MachineLoad()
    {
        running_ = false;
        for (std::thread &t : load_)
            t.join();
    }
    MachineLoad(const MachineLoad &) = delete;
    MachineLoad &operator=(const MachineLoad &) = delete;
    int threads() const { return int(load_.size()); }

private:
    std::atomic<bool> running_{true};
    std::vector<std::thread> load_;
};

// Keeps the calling thread, and every thread it starts meanwhile, on the
// one core it runs on now.
class OneCore {
public:
    OneCore()
    {
        CPU_ZERO(&before_);
        pinned_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(0, sched_getcpu()), &one);
        pinned_ = pinned_ && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof before_, &before_);
    }
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

// A real-time thread that takes its core for `busyMs`, then leaves it for
// `idleMs`, in turn: every other thread on that core waits up to busyMs
// to run, whatever the scheduler. Needs real-time priority (root, or
// RLIMIT_RTPRIO); realTime() says whether it got it.
class Hog {
public:
    Hog(int busyMs, int idleMs)
    {
        std::atomic<int> started{0};
        thread_ = std::thread([this, busyMs, idleMs, &started] {
            sched_param sp{};
            sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
            realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
            started = 1;
            while (realTime_ && running_.load(std::memory_order_relaxed)) {
                timespec t0{}, t{};
                clock_gettime(CLOCK_MONOTONIC, &t0);
                do
                    clock_gettime(CLOCK_MONOTONIC, &t);
                while (MsBetween(t0, t) < busyMs);
                usleep(useconds_t(idleMs * 1000));
            }
        });
        while (!started)
            std::this_thread::yield();
    }
    ~Hog()
    {
        running_ = false;
        thread_.join();
    }
    Hog(const Hog &) = delete;
    Hog &operator=(const Hog &) = delete;
    bool realTime() const { return realTime_; }

private:
    static double MsBetween(const timespec &a, const timespec &b)
    {
        return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
    }
    std::atomic<bool> running_{true};
    bool realTime_ = false;
    std::thread thread_;
};

inline timespec After(timespec t, long ns)
{
    t.tv_nsec += ns;
    t.tv_sec += t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
    return t;
}

inline double MsBetween(const timespec &a, const timespec &b)
{
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

struct PeerRun {
    bool realTime = false;
    double worstMs = 0;           // most any pause was off from the one asked for
    std::vector<double> pausesMs; // as written: the line's pauses, to judge by
};

// Writes pauses.size() + 1 pieces to fd (a pseudo-terminal's master), with
// pauses[i] microseconds between piece i and piece i + 1. Blocks the caller.
inline PeerRun WritePieces(int fd, const std::vector<long> &pausesUs)
{
    PeerRun run;
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1; // above Hog
    const pthread_t self = pthread_self();
    int oldPolicy = 0;
    sched_param oldParam{};
    pthread_getschedparam(self, &oldPolicy, &oldParam);
    run.realTime = pthread_setschedparam(self, SCHED_FIFO, &sp) == 0;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due = After(due, 20000000);
    timespec last{};
    for (size_t i = 0; i <= pausesUs.size(); ++i) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        char piece[PieceSize + 1];
        std::snprintf(piece, sizeof piece, "%07d;", int(i % 10000000));
        [[maybe_unused]] const ssize_t n = ::write(fd, piece, PieceSize);
        timespec wrote{};
        clock_gettime(CLOCK_MONOTONIC, &wrote);
        if (i > 0) {
            run.pausesMs.push_back(MsBetween(last, wrote));
            run.worstMs = std::max(run.worstMs, std::abs(run.pausesMs.back() - double(pausesUs[i - 1]) / 1e3));
        }
        last = wrote;
        if (i < pausesUs.size())
            due = After(due, pausesUs[i] * 1000);
    }
    if (run.realTime)
        pthread_setschedparam(self, oldPolicy, &oldParam);
    return run;
}

struct Judgement {
    int joinedRight = 0, joins = 0; // pauses under the edge: pieces in one chunk
    int splitRight = 0, splits = 0; // pauses over it: pieces in two chunks
    int unjudged = 0;               // the peer slipped to within GuardMs of the edge
    bool allBytes = false;
    QList<int> wrong; // pauses cut wrong, by number
};

// Even a real-time peer is now and then kept from its core (a virtual
// machine's host does it): a pause is judged by how long it was on the
// line, and not at all when that came within this of the edge.
constexpr double GuardMs = 1.0;

// Judges the chunks on their boundaries only: pieces either side of a
// pause must share a chunk exactly when the pause is 50 ms or less.
// pausesMs: as the peer wrote them.
inline Judgement Judge(const QList<QByteArray> &chunks, const std::vector<double> &pausesMs)
{
    std::vector<int> chunkOf; // byte -> chunk
    for (int c = 0; c < chunks.size(); ++c)
        chunkOf.insert(chunkOf.end(), size_t(chunks[c].size()), c);
    Judgement j;
    j.allBytes = chunkOf.size() == (pausesMs.size() + 1) * PieceSize;
    for (size_t i = 0; i < pausesMs.size(); ++i) {
        if (std::abs(pausesMs[i] - 50.0) < GuardMs) {
            ++j.unjudged;
            continue;
        }
        const size_t lastOfPiece = (i + 1) * PieceSize - 1;
        const bool same = lastOfPiece + 1 < chunkOf.size() && chunkOf[lastOfPiece] == chunkOf[lastOfPiece + 1];
        const bool joined = pausesMs[i] < 50.0;
        const bool right = joined ? same : lastOfPiece + 1 < chunkOf.size() && !same;
        if (joined) {
            ++j.joins;
            j.joinedRight += right;
        } else {
            ++j.splits;
            j.splitRight += right;
        }
        if (!right)
            j.wrong.append(int(i));
    }
    return j;
}

// Pauses of `shortMs` and `longMs` in turn, `pairs` of each.
inline std::vector<long> Alternating(int pairs, long shortMs, long longMs)
{
    std::vector<long> pauses;
    for (int i = 0; i < pairs; ++i) {
        pauses.push_back(shortMs * 1000);
        pauses.push_back(longMs * 1000);
    }
    return pauses;
}

} // namespace paced
