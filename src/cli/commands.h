/*
 * Gives the levelctl commands one signature, parsed arguments and streams in, exit code out, so
 * that a single table can hold and run them.
 */
#pragma once

#include "args.h"

#include <iosfwd>

namespace levelctl {

// Holds references only: the streams must outlive the command's run.
struct Io {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
};

int CmdFrame(const Args &args, Io io);
int CmdDecode(const Args &args, Io io);
int CmdPorts(const Args &args, Io io);
int CmdRead(const Args &args, Io io);
int CmdSet(const Args &args, Io io);
int CmdScan(const Args &args, Io io);
int CmdCommission(const Args &args, Io io);
int CmdWatch(const Args &args, Io io);
int CmdSimulate(const Args &args, Io io);
int CmdReport(const Args &args, Io io);

} // namespace levelctl
