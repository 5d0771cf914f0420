#include "image_builder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "boot_container.h"
#include "elf_file.h"
#include "process.h"

namespace image_builder {

Tools default_tools() {
  return Tools{BOOT_STAGE_LINKER, BOOT_STAGE_OBJECT, BOOT_STAGE_LINKER_SCRIPT};
}

namespace {

std::string hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%X", v);
  return s;
}

// Rounds up to a multiple of 32: 33 becomes 64, while 32 stays 32.
uint64_t round32(uint64_t v) { return (v + 31) & ~uint64_t(31); }

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

}  // namespace

std::string build(const Tools &tools, const Request &request) {
  struct stat info;
  if (stat(request.payload.c_str(), &info) != 0)
    return "cannot read payload '" + request.payload + "': " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "payload '" + request.payload + "' is not a regular file";
  // Even an empty boot stage could not carry this: refuse before linking.
  const uint64_t payload_size = uint64_t(info.st_size);
  if (round32(payload_size) + reserve_size > max_copy_length)
    return "payload '" + request.payload + "' too large: " + std::to_string(payload_size) +
           " bytes; the copied length must not exceed " + hex(max_copy_length) + " bytes";

  const std::string linked =
      request.linked_elf.empty() ? request.output + ".link.elf" : request.linked_elf;
  std::string error = run_program({tools.linker, "-EL", "-T", tools.linker_script, "--gc-sections",
                                   "--orphan-handling=error", "-o", linked, tools.stage_object,
                                   "-b", "binary", request.payload});
  auto cleanup = [&] {
    if (request.linked_elf.empty()) std::remove(linked.c_str());
  };
  if (!error.empty()) {
    cleanup();
    return error;
  }
  auto file = elf::read_file(linked, error);
  cleanup();
  if (!file) return error;

  const auto payload_start = file->symbol_value("payload_start");
  const auto payload_end = file->symbol_value("payload_end");
  const auto copy_end = file->symbol_value("copy_end");
  if (!payload_start || !payload_end || !copy_end || file->segments.empty() ||
      file->segments[0].type != elf::segment_load ||
      file->segments[0].virtual_address != link_address)
    return "the linked boot stage lacks its layout symbols or its segment at " + hex(link_address);
  if (*copy_end - link_address > max_copy_length)
    return "payload '" + request.payload + "' too large: the copied length " +
           hex(*copy_end - link_address) + " exceeds " + hex(max_copy_length) + " bytes";

  const std::vector<uint8_t> raw = file->segment_bytes(file->segments[0]);
  auto payload = elf::read_bytes(request.payload, error);
  if (!payload) return error;
  // The payload must run from its start symbol to the image's very end.
  if (*payload_end - link_address != raw.size() ||
      *payload_end - *payload_start != payload->size() ||
      !std::equal(payload->begin(), payload->end(), raw.begin() + (*payload_start - link_address)))
    return "the linked image does not end with the payload";

  if (!write_file(request.output, boot_container::wrap(raw)))
    return "cannot write '" + request.output + "': " + std::strerror(errno);
  return {};
}

}  // namespace image_builder
