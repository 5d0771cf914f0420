/*
 * Writes the board's identity files from its description and sets the host name from the
 * configuration. The two functions are independent of each other.
 */
#include "early_boot.h"

#include "procd_log.h"
#include "system_info.h"
#include "text_files.h"

#include <platform/text.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace procd {

void write_board_identity() {
  // The result is not checked, so an existing directory is fine.
  mkdir("/tmp/sysinfo", 0755);
  std::string dir = board_description_dir;
  // compatible: NUL-separated strings, the board's own first
  std::string compatible = platform::read_file(dir + "/compatible").value_or("");
  // "a,b\0c,d" gives "a,b"; without a NUL the whole text is taken.
  std::string board_name = compatible.substr(0, compatible.find('\0'));
  std::string model = platform::read_file(dir + "/model").value_or("");
  model = platform::trim(model.substr(0, model.find('\0')));
  std::ofstream(board_name_file) << platform::trim(board_name) << "\n";
  std::ofstream(model_file) << model << "\n";
}

void apply_hostname() {
  std::string hostname = first_section_option("/etc/config/system", "system", "hostname");
  // Without a configured name the current one stays.
  if (hostname.empty()) return;
  if (sethostname(hostname.c_str(), hostname.size()) != 0)
    log_message(4, "cannot set the host name to " + hostname);
}

}  // namespace procd
