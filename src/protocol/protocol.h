// The device protocol: command frames and reply frames.
#pragma once

#include "reply.h"
#include "uMakeCmd.h"
