// The serial link: port discovery and the serial component.
#pragma once

#include "tcomm.h"
#include "uUtils.h"
