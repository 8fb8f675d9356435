/*
 * Collects received bytes in one pending chunk and hands it out after a gap, at full length or on
 * flush. The gap is measured from last_, the time of the latest feed.
 */
#include "chunkcutter.h"

ChunkCutter::ChunkCutter(std::chrono::microseconds gap, qsizetype maxLength) : gap_(gap), maxLength_(maxLength)
{
    pending_.reserve(maxLength_);
}

std::vector<QByteArray> ChunkCutter::feed(Clock::time_point now, const char *data, qsizetype n)
{
    std::vector<QByteArray> done;
    // Runs before the new bytes are added and last_ moves, or they would join a chunk that had
    // already ended.
    if (auto ended = poll(now))
        done.push_back(std::move(*ended));
    while (n > 0) {
        // A full chunk leaves at once, so there is room here: with 4096, 5000 bytes give one chunk
        // and 904 pending.
        const qsizetype take = std::min(n, maxLength_ - pending_.size());
        pending_.append(data, take);
        data += take;
        n -= take;
        if (pending_.size() == maxLength_) {
            done.push_back(pending_);
            pending_.clear();
        }
    }
    last_ = now;
    return done;
}

std::optional<QByteArray> ChunkCutter::poll(Clock::time_point now)
{
    if (pending_.isEmpty() || now - last_ <= gap_)
        return std::nullopt;
    return flush();
}

std::optional<ChunkCutter::Clock::time_point> ChunkCutter::deadline() const
{
    if (pending_.isEmpty())
        return std::nullopt;
    // "More than gap": the first moment past it.
    return last_ + gap_ + std::chrono::microseconds(1);
}

std::optional<QByteArray> ChunkCutter::flush()
{
    if (pending_.isEmpty())
        return std::nullopt;
    QByteArray chunk = pending_;
    pending_.clear();
    return chunk;
}

void ChunkCutter::clear() { pending_.clear(); }
