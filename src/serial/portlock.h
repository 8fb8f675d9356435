#pragma once

#include <QString>

// Takes the machine-wide exclusive hold of an opened port, so a second
// program or a second TComm cannot open it too. False: someone has it.
bool LockPortExclusive(qintptr handle);
