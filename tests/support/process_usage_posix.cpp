/*
 * Asks the system afresh on each call, so a caller measures a stretch by subtracting two readings.
 */
#include "process_usage.h"

#include <QByteArray>
#include <QFile>

#include <ctime>

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double RssMb()
{
    QFile f(QStringLiteral("/proc/self/status")); // Linux; elsewhere no file and 0
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // "VmRSS:   20480 kB" is cut to "20480 kB", then "20480", and returns 20.0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
