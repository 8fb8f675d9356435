// Port names on systems without the Windows registry: the device paths of
// the serial ports Qt finds.
#include "uUtils.h"

#include <QSerialPortInfo>

bool PlatformSerialPortNames(QStringList &names)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    return true;
}
