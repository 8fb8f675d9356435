// Port names on Linux: the device paths of the serial ports Qt SerialPort
// finds.
#include "uUtils.h"

#include <QSerialPortInfo>

bool PlatformSerialPortNames(QStringList &names)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    return true;
}
