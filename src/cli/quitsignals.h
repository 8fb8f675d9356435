#pragma once

// Ends the running event loop (exit code 0) on Ctrl-C or a termination request.
void QuitOnTerminationSignals();
