// Arbitrary bytes through the scan and every decoder of each frame found.
#include "protocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    level::ScanChunk(data, static_cast<std::uint16_t>(size), [](const level::ReplyFrame &frame) {
        (void)level::ReplyIdText(frame);
        const std::string value = level::ReplyValueText(frame);
        const level::ReplyCode code = level::ReplyCodeOf(frame);
        double lv = 0.0;
        if (level::CarriesLevel(code)) {
            try {
                lv = level::ReplyLevel(frame).value();
            } catch (const level::ConversionError &) {
                return;
            }
            if (code == level::ReplyCode::RFV && (!std::isfinite(lv) || lv > 100.0))
                std::abort();
        } else {
            if (level::ReplyLevel(frame))
                std::abort();
            // Any six bytes must decode without harm, whatever the code says.
            lv = level::DecodeRfvLevel(value);
            try {
                lv += level::DecodeCfvLevel(value);
            } catch (const level::ConversionError &) {
            }
        }
        const std::string text = level::FormatLevel(lv, '.');
        const int progress = level::GaugeProgress(lv);
        if (text.size() < 7 || progress < 0 || progress > 100)
            std::abort();
        // The given mark is the only one, whatever the C library's locale.
        if (level::FormatLevel(lv, ',').find('.') != std::string::npos)
            std::abort();
    });
    return 0;
}
