// CGI/1.1 programs under DOCROOT/cgi-bin: /cgi-bin/NAME/MORE runs the
// executable DOCROOT/cgi-bin/NAME with PATH_INFO "/MORE", the request body
// on its standard input, and turns its output (header lines, a blank line,
// the body; "Status:" sets the status) into the response.
#pragma once

#include <string>
#include <vector>

#include "http_message.h"

namespace uhttpd {

struct CgiSettings {
  std::string docroot = "/www";
  std::string prefix = "/cgi-bin";
  int timeout_s = 60;
};

// The program and PATH_INFO that a request path names; false when there
// is no executable program of that name.
bool find_cgi_program(const CgiSettings &settings, const std::string &url_path,
                      std::string *program, std::string *script_name, std::string *path_info);

// The CGI environment of a request.
std::vector<std::string> cgi_environment(const CgiSettings &settings, const Request &req,
                                         const std::string &program, const std::string &script_name,
                                         const std::string &path_info, size_t content_length);

// Splits a CGI program's output into status, headers and body; false when
// the output has no complete header block.
bool parse_cgi_output(const std::string &output, Response &res);

// Runs the program a request names, with the request body as its input.
void run_cgi(const CgiSettings &settings, const Request &req, Response &res);

}  // namespace uhttpd
