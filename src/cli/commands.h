/*
 * Declares the functions that the command table in Main points to, all of one signature so that
 * they fit the same table.
 */
#pragma once

#include "args.h"

#include <iosfwd>

namespace levelctl {

// Holds references only: the streams belong to the caller and must outlive the command.
struct Io {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
};

int CmdFrame(const std::vector<std::string> &argv, Io io);
int CmdDecode(const std::vector<std::string> &argv, Io io);
int CmdPorts(const std::vector<std::string> &argv, Io io);
int CmdRead(const std::vector<std::string> &argv, Io io);
int CmdSet(const std::vector<std::string> &argv, Io io);
int CmdScan(const std::vector<std::string> &argv, Io io);
int CmdWatch(const std::vector<std::string> &argv, Io io);
int CmdSimulate(const std::vector<std::string> &argv, Io io);

} // namespace levelctl
