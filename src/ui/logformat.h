// The traffic log's text: how bytes read in it, and how it is saved.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QPlainTextEdit;

// Bytes as a text-mode log shows them: code page 936, with a middle dot for
// every byte or sequence that is no printable character (CR and LF too).
QString LogText(const std::uint8_t *bytes, int n);

// The log as Rich Text Format: every fragment with its colour and size.
QByteArray LogToRtf(const QPlainTextEdit *log);
