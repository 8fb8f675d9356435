// Bytes as text in code page 936, the console's and the gauge's own.
// Bytes that form no character come out as U+FFFD.
#pragma once

#include <QByteArrayView>
#include <QString>

QString FromCodePage936(QByteArrayView bytes);
