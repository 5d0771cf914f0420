// cgi-io: the web interface's file transfers, one program behind the CGI
// names cgi-upload, cgi-download and cgi-backup (see transfers.h).
#include "transfers.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

int main(int, char **argv) {
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);

  cgi_io::Request request;
  const char *method = std::getenv("REQUEST_METHOD");
  const char *type = std::getenv("CONTENT_TYPE");
  request.method = method ? method : "";
  request.content_type = type ? type : "";
  std::cin >> std::noskipws;
  request.body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  if (name == "cgi-upload") return cgi_io::upload(request);
  if (name == "cgi-download") return cgi_io::download(request);
  if (name == "cgi-backup") return cgi_io::backup(request);
  fprintf(stderr, "cgi-io: run as cgi-upload, cgi-download or cgi-backup\n");
  return 1;
}
