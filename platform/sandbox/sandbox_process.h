// Which process of a running router sandbox the commands that join it
// (--enter, --link) want: its supervisor, pid 1 of the router, whose pid
// --pid-file records.
#pragma once

#include <string>

namespace sandbox {

// True when `pid` is the supervisor of a running router sandbox. Otherwise
// false, with `problem` saying what `pid` is and which pid to give instead.
bool check_supervisor(int pid, std::string *problem);

}  // namespace sandbox
