// TIOCEXCL, which Qt sets, does not stop root, and Qt's lock file is keyed
// by the name given, so a symbolic link or a second path would get through.
// An advisory lock on the device itself holds for every name and user.
#include "portlock.h"

#include <sys/file.h>

bool LockPortExclusive(qintptr handle) { return ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0; }
