// Content type of a static file, by its name's extension.
#pragma once

#include <string>

namespace uhttpd {

// "application/octet-stream" for unknown extensions.
std::string content_type_for(const std::string &path);

}  // namespace uhttpd
