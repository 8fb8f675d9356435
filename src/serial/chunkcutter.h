// Cuts a stream of received bytes into chunks: a chunk ends when more than
// `gap` passes without a further byte, or when it holds `maxLength` bytes.
// Pure logic over (time, bytes), so the rule is tested apart from threads.
#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>
#include <vector>

class ChunkCutter {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChunkCutter(std::chrono::microseconds gap = std::chrono::milliseconds(50), qsizetype maxLength = 4096);

    // Bytes that arrived at `now`. Returns the chunks they complete: first a
    // pending chunk whose gap had already passed, then any full ones.
    std::vector<QByteArray> feed(Clock::time_point now, const char *data, qsizetype n);

    // The pending chunk, if its gap has passed by `now`.
    std::optional<QByteArray> poll(Clock::time_point now);

    // When the pending chunk ends if nothing more comes (none: no chunk).
    std::optional<Clock::time_point> deadline() const;

    // Whatever is pending, at once (the port is going away).
    std::optional<QByteArray> flush();
    void clear();

private:
    std::chrono::microseconds gap_;
    qsizetype maxLength_;
    QByteArray pending_;
    Clock::time_point last_{};
};
