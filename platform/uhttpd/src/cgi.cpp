/*
 * Turns a request path into a program below the document root, runs it as a child process and
 * makes its output the response. run_cgi drives the steps in order: find_cgi_program,
 * cgi_environment, the child itself, then parse_cgi_output. Each step that fails gets its own
 * status: 404 for no such program, 500 for one that did not start, 504 for a timeout and 502 for
 * unusable output. No state is kept between calls; what one step finds reaches the next through
 * arguments and output parameters.
 */
#include "cgi.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <platform/child_process.h>
#include <platform/text.h>

#include "static_files.h"

namespace uhttpd {
namespace {

// Variables of the server's own environment that CGI programs need on the
// simulated router (where the Lua modules are); nothing else is passed on.
const char *const kPassedOn[] = {"LUA_PATH", "LUA_CPATH", "TZ", "LANG"};

// "Accept-Language" becomes "HTTP_ACCEPT_LANGUAGE". The cast to unsigned char is needed because
// toupper is undefined for negative char values.
std::string header_variable(const std::string &name) {
  std::string out = "HTTP_";
  for (char c : name)
    out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The regular-file test matters because directories usually pass the X_OK check too. stat follows
// symbolic links, so a link to an executable counts.
bool is_executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// "/cgi-bin/app/a/b" gives the name "app" and the path info "/a/b"; "/cgi-bin/app" gives an empty
// path info. The outputs are written before the executable check, so they mean something to the
// caller only when the result is true.
bool find_cgi_program(const CgiSettings &settings, const std::string &url_path,
                      std::string *program, std::string *script_name, std::string *path_info) {
  // The slash is part of the comparison, so "/cgi-binary/x" does not match the prefix "/cgi-bin".
  if (url_path.compare(0, settings.prefix.size() + 1, settings.prefix + "/") != 0) return false;
  std::string rest = url_path.substr(settings.prefix.size() + 1);
  size_t slash = rest.find('/');
  std::string name = rest.substr(0, slash);
  // The name ends at the first slash and so holds none itself; "." and ".." would name a directory
  // instead of an entry in this one.
  if (name.empty() || name == "." || name == "..") return false;
  *program = settings.docroot + settings.prefix + "/" + name;
  *script_name = settings.prefix + "/" + name;
  *path_info = slash == std::string::npos ? std::string() : rest.substr(slash);
  return is_executable_file(*program);
}

std::vector<std::string> cgi_environment(const CgiSettings &settings, const Request &req,
                                         const std::string &program, const std::string &script_name,
                                         const std::string &path_info, size_t content_length) {
  std::vector<std::string> env = {
      "GATEWAY_INTERFACE=CGI/1.1",
      "SERVER_SOFTWARE=uhttpd",
      "SERVER_PROTOCOL=" + req.version,
      "SERVER_NAME=" + req.local.address,
      "SERVER_ADDR=" + req.local.address,
      "SERVER_PORT=" + std::to_string(req.local.port),
      "REMOTE_ADDR=" + req.remote.address,
      "REMOTE_HOST=" + req.remote.address,
      "REMOTE_PORT=" + std::to_string(req.remote.port),
      "REQUEST_METHOD=" + req.method,
      "REQUEST_URI=" + req.target,
      "QUERY_STRING=" + req.query,
      "DOCUMENT_ROOT=" + settings.docroot,
      "SCRIPT_NAME=" + script_name,
      "SCRIPT_FILENAME=" + program,
      "PATH_INFO=" + path_info,
      "REDIRECT_STATUS=200",
      "PATH=/sbin:/usr/sbin:/bin:/usr/bin",
  };
  // A chunked body comes without the header but still gets its decoded size here, while an
  // explicit "Content-Length: 0" is passed on as 0.
  if (content_length > 0 || req.has_header("Content-Length"))
    env.push_back("CONTENT_LENGTH=" + std::to_string(content_length));
  if (req.has_header("Content-Type")) env.push_back("CONTENT_TYPE=" + req.header("Content-Type"));
  for (const auto &header : req.headers) {
    std::string name = header_variable(header.first);
    // HTTP_PROXY would name a proxy for the programs the script runs.
    if (name == "HTTP_CONTENT_TYPE" || name == "HTTP_CONTENT_LENGTH" || name == "HTTP_PROXY")
      continue;
    env.push_back(name + "=" + header.second);
  }
  for (const char *name : kPassedOn)
    if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// Fills the response line by line, so after a false result it may already hold a status and some
// headers, which the caller has to discard. "Status: 404 Not Found", a blank line and "x" give
// status 404 and body "x".
bool parse_cgi_output(const std::string &output, Response &res) {
  size_t pos = 0;
  bool has_status = false, has_location = false;
  res.status = 200;
  while (true) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) return false;
    std::string line = output.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = line.substr(0, colon);
    std::string value = platform::trim(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Status") == 0) {
      // atoi stops at the first character after the digits, so the reason phrase is ignored; a
      // value without a number becomes 0 and is rejected below.
      int code = std::atoi(value.c_str());
      if (code < 100 || code > 999) return false;
      res.status = code;
      has_status = true;
    } else {
      if (strcasecmp(name.c_str(), "Location") == 0) has_location = true;
      res.headers.emplace_back(name, value);  // several Set-Cookie lines stay several
    }
  }
  // A redirect needs no status of its own, but an explicit one wins: "Status: 201" with a Location
  // stays 201.
  if (has_location && !has_status) res.status = 302;
  res.body = output.substr(pos);
  return true;
}

void run_cgi(const CgiSettings &settings, const Request &req, Response &res) {
  std::string program, script_name, path_info;
  if (!find_cgi_program(settings, req.path, &program, &script_name, &path_info)) {
    error_page(res, 404, "Not Found", "The requested URL was not found on this server.");
    return;
  }
  platform::ChildCommand child;
  child.argv = {program};
  child.env = cgi_environment(settings, req, program, script_name, path_info, req.body.size());
  // A slash is certain to be found, since find_cgi_program puts one before the name. The program
  // runs in its own directory.
  size_t slash = program.rfind('/');
  child.cwd = program.substr(0, slash);
  child.input = req.body;
  child.timeout_ms = settings.timeout_s * 1000;
  platform::ChildResult result = platform::run_child(child);
  if (!result.err.empty())
    std::fprintf(stderr, "uhttpd: %s: %s", script_name.c_str(), result.err.c_str());
  // The order matters: output is parsed only if the program started and ended in time, so a
  // cut-off answer is never sent as a whole one.
  if (!result.started) {
    error_page(res, 500, "Internal Server Error", "The CGI program could not be started.");
  } else if (result.timed_out) {
    res.headers.clear();
    error_page(res, 504, "Gateway Timeout", "The CGI program did not answer in time.");
  } else if (!parse_cgi_output(result.out, res)) {
    // Drops the headers added before parsing failed; error_page replaces only Content-Type and
    // would leave the others in place.
    res.headers.clear();
    error_page(res, 502, "Bad Gateway", "The CGI program sent no valid response.");
  }
}

}  // namespace uhttpd
