// The simulated gauge.
#pragma once

#include "gaugemodel.h"
#include "simulatedgauge.h"
