// Whether a web session may do something: the RPC server's `session`
// `access` on the bus, the same check its own objects make.
#pragma once

#include <string>

namespace cgi_io {

// False also when the session is unknown or the bus cannot be reached.
bool session_allows(const std::string &session, const std::string &scope, const std::string &object,
                    const std::string &function);

}  // namespace cgi_io
