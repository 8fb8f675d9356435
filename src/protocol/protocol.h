// The device protocol: command frames and reply frames.
#pragma once

#include "echo.h"
#include "levelstats.h"
#include "pairing.h"
#include "reply.h"
#include "uMakeCmd.h"
