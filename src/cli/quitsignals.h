#pragma once

// Ends the running event loop (exit code 0) on Ctrl-C, a termination request
// or the closing of the terminal.
void QuitOnTerminationSignals();
