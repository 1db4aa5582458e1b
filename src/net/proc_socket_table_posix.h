// The kernel's tables of this network namespace's sockets (/proc/net/tcp, tcp6, udp, udp6), row
// by row: what the owner lookups read.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

struct ProcSocketRow {
  std::string local;  // "0100007F:1BD8": the address's words and the port, in hexadecimal
  std::string remote;
  long uid = -1;
  unsigned long inode = 0;
};

// The rows of the table at `path`; a row that does not read is skipped, a missing table is none.
std::vector<ProcSocketRow> ReadProcSocketTable(const char* path);

}  // namespace quorvane
