// Arbitrary chunks through the console's receive handler, offscreen: the
// scan, the RX line in hex or text (code page 936), the readouts, the
// gauge and the history chart. The first byte picks hex or text.
#include "protocol.h"
#include "ui.h"

#include <QCheckBox>

#include <cstdint>
#include <cstdlib>

namespace {
TForm2 *Form = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_console";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    Form = new TForm2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 4097)
        return 0;
    Form->chkHexRx->setChecked(data[0] & 1);
    try {
        Form->Comm1DataReceived(Form->Comm1, reinterpret_cast<const char *>(data + 1), static_cast<quint16>(size - 1));
    } catch (const level::ConversionError &) {
        // What the top-level report would show; the handler stops there.
    }
    if (Form->RxCount > 0 && Form->LogLineCount() == 0)
        std::abort(); // a counted line that is not in the log
    return 0;
}
