// The operator console: the main window, the help window and the application.
#pragma once

#include "application.h"
#include "frmHelp.h"
#include "frmTool.h"
