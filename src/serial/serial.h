// The serial link: port discovery, the serial component and the session
// journal.
#pragma once

#include "journal.h"
#include "tcomm.h"
#include "uUtils.h"
