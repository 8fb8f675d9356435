// The simulated gauge.
#pragma once

#include "gaugemodel.h"
#include "gaugethread.h"
#include "simulatedgauge.h"
