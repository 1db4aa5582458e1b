#include "net/proc_socket_table_posix.h"

#include <fstream>
#include <sstream>

namespace quorvane {

std::vector<ProcSocketRow> ReadProcSocketTable(const char* path) {
  std::vector<ProcSocketRow> rows;
  std::ifstream table(path);
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, state, queues, timer, retransmits;
    long timeout = 0;
    ProcSocketRow row;
    if (fields >> slot >> row.local >> row.remote >> state >> queues >> timer >> retransmits >>
        row.uid >> timeout >> row.inode) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace quorvane
