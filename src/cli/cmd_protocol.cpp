// The offline commands: frame and decode.
#include "commands.h"
#include "levelctl.h"
#include "output.h"
#include "protocol.h"

#include <istream>
#include <ostream>

namespace levelctl {

namespace {

constexpr std::size_t MaxDecodeChunk = 4096;
// Longer than any chunk can be written in hex, blanks and all.
constexpr std::size_t MaxDecodeLine = 64 * 1024;

// Scans one chunk and prints a line per frame, or one saying there is
// none; false after a CFV error.
bool DecodeChunk(const std::string &bytes, bool json, std::ostream &out)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const char sep = level::UserDecimalSeparator();
    bool found = false;
    try {
        level::ScanChunkAt(data, static_cast<std::uint16_t>(bytes.size()),
                           [&](std::size_t offset, const level::ReplyFrame &frame) {
                               // Build the whole line first: a failed decode prints no part of it.
                               const std::string line = FrameLine(offset, frame, json, sep);
                               out << line << '\n';
                               found = true;
                           });
    } catch (const level::ConversionError &e) {
        out << ErrorLine(e.what(), json) << '\n';
        return false;
    }
    if (!found)
        out << (json ? JsonLine({{"frames", 0}}) : "no frame") << '\n';
    return true;
}

Result<std::string> ChunkFromHex(const std::string &text)
{
    const Result<std::string> bytes = ParseHexBytes(text);
    if (bytes && bytes->size() > MaxDecodeChunk)
        return Failure{"chunk of " + std::to_string(bytes->size()) + " bytes is longer than 4096"};
    return bytes;
}

// std::getline without its unbounded buffer: no line at the end of the
// input; a line above MaxDecodeLine characters is refused once that many
// are read.
Result<std::optional<std::string>> ReadLine(std::istream &in)
{
    std::string line;
    std::streambuf *buf = in.rdbuf();
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof())
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return std::optional(line);
        if (line.size() == MaxDecodeLine)
            return Failure{"longer than " + std::to_string(MaxDecodeLine) + " characters"};
        line += static_cast<char>(c);
    }
}

} // namespace

int CmdFrame(const Args &args, Io io)
{
    if (args.positional().size() != 1)
        throw UsageError("frame takes one KEYWORD (setID, setDamping, setUploadTimer, read, readAD)");
    const std::int32_t id = args.int32("id", 1);
    const std::int32_t damping = args.int32("damping", 1);
    const std::int32_t interval = args.int32("interval", 0);

    level::BuildRequest(args.positional()[0], id, damping, interval);
    // A keyword that BuildCommand does not know leaves the cleared buffer as it was.
    if (level::CmdBuffer[0] == 0)
        throw UsageError("unknown KEYWORD " + Echo(args.positional()[0]) +
                         " (setID, setDamping, setUploadTimer, read, readAD)");
    if (args.has("text"))
        io.out << EscapedText(level::CmdBuffer, level::CmdLength - 2u) << '\n';
    else
        io.out << HexLine(level::CmdBuffer, level::CmdLength) << '\n';
    return ExitOk;
}

int CmdDecode(const Args &args, Io io)
{
    const bool json = args.has("json");
    if (!args.positional().empty()) {
        std::string joined;
        for (const auto &a : args.positional())
            joined += a + ' ';
        return DecodeChunk(ChunkFromHex(joined).value(), json, io.out) ? ExitOk : ExitConversion;
    }
    int rc = ExitOk;
    for (std::size_t lineNo = 1;; ++lineNo) {
        const Result<std::optional<std::string>> line = ReadLine(io.in);
        if (line && !*line)
            break;
        const Result<std::string> bytes = line ? ChunkFromHex(**line) : line.failure();
        if (!bytes)
            throw UsageError("line " + std::to_string(lineNo) + ": " + bytes.error());
        if (!DecodeChunk(*bytes, json, io.out))
            rc = ExitConversion;
        io.out.flush();
    }
    return rc;
}

} // namespace levelctl
