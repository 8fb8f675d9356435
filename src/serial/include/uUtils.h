// The machine's serial port names, and filling the port combo box.
#pragma once

#include <QStringList>

#include <functional>

class QComboBox;

// Replaces List with the port names, sorted case-insensitively in the
// user's locale; leaves List as it was when the names cannot be read.
void CollectSerialPortNames(QStringList &List);

// Sorts in place: case-insensitive, in the user's locale, text order
// (COM1, COM10, COM2).
void SortPortNames(QStringList &names);

// Clears Combo, appends List, selects item Index when there is one.
void FillPortCombo(QComboBox *Combo, const QStringList &List, int Index);

// A port that exists only inside this process (the simulated gauge); it is
// listed with the machine's own ports. Empty: none.
void SetExtraPortName(const QString &name);

// The platform's list: false when it cannot be read.
bool PlatformSerialPortNames(QStringList &names);

// Where CollectSerialPortNames takes the machine's names from: the
// platform's list, or another source (a test's empty or unreadable list).
// An empty function goes back to the platform's.
using PortNameSource = std::function<bool(QStringList &names)>;
void SetPortNameSource(PortNameSource source);
