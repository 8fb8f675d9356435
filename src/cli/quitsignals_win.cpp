/*
 * Windows calls the handler on a separate thread, so the exit is queued to the application's own
 * event loop.
 */
#include "quitsignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {
BOOL WINAPI OnConsoleEvent(DWORD)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

void QuitOnTerminationSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
