// Frame building and reply scanning throughput.
#include "protocol.h"
#include "report.h"

#include <chrono>
#include <random>

namespace {

// Turns a body into a complete reply: the byte sum modulo 256 goes on as two hex digits, then CR
// LF. For "*RFV01056.78" the bytes add up to 689, and 689 - 512 = 177, so B1 follows and the 12
// characters become 16 bytes.
std::vector<std::uint8_t> Reply(const std::string &body)
{
    std::vector<std::uint8_t> f(body.begin(), body.end());
    std::uint8_t sum = 0;
    for (auto c : f)
        sum = static_cast<std::uint8_t>(sum + c);
    const std::string hex = level::ByteToHex(sum);
    f.push_back(static_cast<std::uint8_t>(hex[0]));
    f.push_back(static_cast<std::uint8_t>(hex[1]));
    f.push_back('\r');
    f.push_back('\n');
    return f;
}

} // namespace

int main()
{
    using Clock = std::chrono::steady_clock;

    // 126-byte chunks: valid RFV/CFV/SID frames, frames with a bad sum, noise.
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> chunks(1024);
    for (auto &c : chunks) {
        // Pieces are 16 or 5 bytes long, so the last one may run past 126; the resize below then
        // cuts it, leaving some chunks with an incomplete frame at the end.
        while (c.size() < 126) {
            switch (rng() % 4) {
            case 0: {
                auto f = Reply("*RFV01056.78");
                c.insert(c.end(), f.begin(), f.end());
                break;
            }
            case 1: {
                auto f = Reply("*CFV01001234");
                c.insert(c.end(), f.begin(), f.end());
                break;
            }
            case 2: {
                auto f = Reply("*SID01000005");
                // Index 12 is the first checksum digit, right after the 12-character body. The
                // right sum here is 90, so the frame now carries 00 and no longer matches.
                f[12] = '0';
                c.insert(c.end(), f.begin(), f.end());
                break;
            }
            default:
                // Odd positions hold '*', so each noise run contains two frame starts with no
                // frame behind them.
                for (int k = 0; k < 5; ++k)
                    c.push_back(static_cast<std::uint8_t>(k % 2 ? '*' : rng()));
            }
        }
        c.resize(126);
    }

    std::size_t frames = 0;
    // Adds up the decoded levels and is reported below, so the decoding has a used result and
    // cannot be optimised away.
    double sink = 0;
    const int rounds = 2000;
    const auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto &c : chunks)
            level::ScanChunk(c.data(), 126, [&](const level::ReplyFrame &f) {
                ++frames;
                if (level::ReplyCodeOf(f) == level::ReplyCode::RFV)
                    sink += level::DecodeRfvLevel(level::ReplyValueText(f));
            });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Megabytes of 1e6 bytes: 2000 x 1024 x 126 bytes is about 258 MB.
    const double mb = double(rounds) * double(chunks.size()) * 126.0 / 1e6;
    Report("ScanChunk throughput (126-byte mixed chunks, RFV decoded)", "MB/s", mb / s, ">= 10", mb / s >= 10,
           "\"frames\":" + std::to_string(frames) + ",\"sink\":" + std::to_string(sink > 0));

    const int builds = 5'000'000;
    const char *keywords[] = {"setID", "setDamping", "setUploadTimer", "read", "readAD"};
    const auto t1 = Clock::now();
    // Reported for the same reason as sink; being unsigned, it may wrap without harm.
    unsigned check = 0;
    for (int i = 0; i < builds; ++i) {
        level::BuildRequest(keywords[i % 5], i % 100, i % 10, i % 100);
        check += level::CmdBuffer[7];
    }
    const double bs = std::chrono::duration<double>(Clock::now() - t1).count();
    Report("BuildCommand rate", "frames/s", builds / bs, ">= 1e6", builds / bs >= 1e6,
           "\"check\":" + std::to_string(check % 7));
    // A missed target shows only in the printed pass field; the exit code stays 0.
    return 0;
}
