// The comma-locale runs of a test set LEVEL_DECIMAL_MARK to ",".
#pragma once

#include <QByteArray>
#include <QString>

// The decimal mark that the level text shows in this run.
inline QString DecimalMark() { return qEnvironmentVariable("LEVEL_DECIMAL_MARK", QStringLiteral(".")); }

// A level text written with a full stop, as this run's locale shows it.
inline QString LocalText(QString text) { return text.replace(QLatin1Char('.'), DecimalMark()); }
inline QByteArray LocalText(const char *text) { return LocalText(QString::fromLatin1(text)).toLatin1(); }
