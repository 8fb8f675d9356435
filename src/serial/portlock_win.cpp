// Windows opens a COM port for one handle only: the open itself is exclusive.
#include "portlock.h"

bool LockPortExclusive(qintptr) { return true; }
