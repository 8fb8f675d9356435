// Port names on Windows: the data of every value under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
#include "uUtils.h"

#include <windows.h>

bool PlatformSerialPortNames(QStringList &names)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    QStringList found;
    bool ok = false;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[256];
        DWORD nameSize = sizeof name; // both back to full capacity before every call
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) {
            ok = true;
            break;
        }
        if (rc != ERROR_SUCCESS)
            break; // names collected so far are dropped
        DWORD len = 0;
        while (len < dataSize && data[len] != 0)
            ++len;
        found.append(QString::fromLocal8Bit(reinterpret_cast<const char *>(data), static_cast<qsizetype>(len)));
    }
    RegCloseKey(key);
    if (ok)
        names = found;
    return ok;
}
