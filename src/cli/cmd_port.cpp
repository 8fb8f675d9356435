#include "commands.h"

namespace levelctl {

int CmdPorts(const std::vector<std::string> &, Io) { throw UsageError("ports: not built yet"); }
int CmdRead(const std::vector<std::string> &, Io) { throw UsageError("read: not built yet"); }
int CmdSet(const std::vector<std::string> &, Io) { throw UsageError("set: not built yet"); }
int CmdWatch(const std::vector<std::string> &, Io) { throw UsageError("watch: not built yet"); }
int CmdSimulate(const std::vector<std::string> &, Io) { throw UsageError("simulate: not built yet"); }

} // namespace levelctl
