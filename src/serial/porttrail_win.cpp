// A COM port comes back under its own name: Windows keeps the number of
// each adapter in the registry.
#include "porttrail.h"

#include <windows.h>

#include <iterator>

PortTrail TrailOf(const QString &name, const QString &)
{
    PortTrail trail;
    trail.name = name;
    return trail;
}

QString ReturnedPort(const PortTrail &trail)
{
    QString device = trail.name;
    if (device.startsWith(QLatin1String("\\\\.\\")))
        device = device.mid(4);
    // Asks the object manager only; the port is not opened. Where it cannot
    // tell (a name it does not know the form of), the open decides.
    wchar_t target[512];
    if (QueryDosDeviceW(reinterpret_cast<LPCWSTR>(device.utf16()), target, DWORD(std::size(target))) != 0)
        return trail.name;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? QString() : trail.name;
}

PortTrail Retraced(const PortTrail &trail) { return trail; }
