/*
 * Answers upload, download and backup requests, writing the CGI headers and body to standard
 * output. Each handler validates its form, then asks for the session's grants, and only then
 * touches a file or starts the backup command. Refusals and failures go out through one error
 * reply, whose HTTP status carries the outcome while the handler still returns 0. Headers must be
 * printed before the body, so whatever can still change the status is settled first.
 */
#include "transfers.h"

#include "form_data.h"
#include "session_access.h"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cgi_io {
namespace {

int reply_error(int status, const char *reason, const std::string &text) {
  printf("Status: %d %s\r\nContent-Type: text/plain\r\n\r\n%s\n", status, reason, text.c_str());
  return 0;
}

int refuse() {
  return reply_error(403, "Permission denied", "Access to this resource is not granted");
}

// Keeps what a header value may safely hold.
std::string header_safe(const std::string &text, const char *allowed, const std::string &fallback) {
  // Unwanted characters become "_" rather than being dropped: with "._-" allowed, "a b.bin" turns
  // into "a_b.bin".
  std::string out;
  for (char c : text)
    out += (std::isalnum(static_cast<unsigned char>(c)) || std::strchr(allowed, c)) ? c : '_';
  return out.empty() ? fallback : out;
}

std::string digest(const EVP_MD *md, const std::string &data) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), sum, &length, md, nullptr);
  std::string hex;
  // Two hex digits and the terminating NUL; a 16-byte MD5 sum gives 32 characters.
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(byte, sizeof byte, "%02x", sum[i]);
    hex += byte;
  }
  return hex;
}

std::string resolved(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

bool absolute_path(const std::string &path) {
  // The C calls further on stop at a NUL, so a path containing one would name a different file
  // than the whole string does.
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// The session may read (or write) `path` and, through its links, the file
// it leads to; for a file still to be written, its directory's real place.
bool file_granted(const std::string &session, const std::string &path, const char *right) {
  if (!session_allows(session, "file", path, right)) return false;
  std::string real = resolved(path);
  // The path does not resolve, as with a new file, so its directory is resolved and the last
  // component put back. If /var links to /tmp, "/var/new.bin" gives "/tmp/new.bin", which then
  // needs its own grant. The root directory becomes "" to avoid a double slash. The path must
  // contain a slash, which absolute_path has ensured for the callers.
  if (real.empty()) {
    size_t slash = path.rfind('/');
    std::string dir = resolved(slash == 0 ? "/" : path.substr(0, slash));
    if (dir.empty()) return false;
    real = (dir == "/" ? "" : dir) + path.substr(slash);
  }
  return real == path || session_allows(session, "file", real, right);
}

bool parse_fields(const Request &request, std::map<std::string, std::string> *fields) {
  return request.method == "POST" && parse_urlencoded(request.body, fields);
}

}  // namespace

int upload(const Request &request) {
  if (request.method != "POST") return reply_error(405, "Method Not Allowed", "POST only");
  std::vector<FormPart> parts;
  std::string error;
  if (!parse_multipart(request.body, multipart_boundary(request.content_type), &parts, &error))
    return reply_error(400, "Bad Request", "Invalid form: " + error);
  std::map<std::string, std::string> fields;
  const FormPart *file = nullptr;
  // The last "filedata" part with a file name wins, while for other fields the first value stays.
  // The pointer into parts holds because the vector no longer changes.
  for (const FormPart &part : parts) {
    if (part.name == "filedata" && part.is_file)
      file = &part;
    else
      fields.emplace(part.name, part.data);
  }
  // A missing field is created empty and then fails the checks below. Map references survive later
  // insertions, such as the lookup of "filemode".
  const std::string &session = fields["sessionid"], &path = fields["filename"];
  if (!file || !absolute_path(path))
    return reply_error(400, "Bad Request", "A file and an absolute target path are needed");
  if (!session_allows(session, "cgi-io", "upload", "write") ||
      !file_granted(session, path, "write"))
    return refuse();

  mode_t mode = 0600;
  if (!fields["filemode"].empty()) {
    char *end = nullptr;
    long value = std::strtol(fields["filemode"].c_str(), &end, 8);
    // The whole text must be octal and at most 0777: "644" is accepted, "1000" is too large, and
    // "64x" leaves end at the "x".
    if (*end != '\0' || value < 0 || value > 0777)
      return reply_error(400, "Bad Request", "Invalid file mode");
    mode = static_cast<mode_t>(value);
  }

  // A new file beside the target, renamed over it: a link planted at the
  // target is replaced, never written through.
  std::string temp = path + ".upload-XXXXXX";
  // mkstemp fills in the X's in place, so temp then holds the real name for rename and unlink.
  // Staying in the target's directory keeps the rename within one file system.
  int fd = mkstemp(&temp[0]);
  if (fd < 0)
    return reply_error(500, "Internal Server Error",
                       "Cannot write " + path + ": " + std::strerror(errno));
  // Contents and mode are complete and synced before the rename, so the target name does not show
  // a half-written file or a temporary mode.
  bool written =
      write(fd, file->data.data(), file->data.size()) == static_cast<ssize_t>(file->data.size()) &&
      fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is closed even after a failed
  // write.
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    // Copied before unlink, which may overwrite errno.
    std::string why = std::strerror(errno);
    unlink(temp.c_str());
    return reply_error(500, "Internal Server Error", "Cannot write " + path + ": " + why);
  }
  printf(
      "Status: 200 OK\r\nContent-Type: application/json\r\n\r\n"
      "{\"size\":%zu,\"checksum\":\"%s\",\"sha256sum\":\"%s\"}\n",
      file->data.size(), digest(EVP_md5(), file->data).c_str(),
      digest(EVP_sha256(), file->data).c_str());
  return 0;
}

int download(const Request &request) {
  std::map<std::string, std::string> fields;
  if (!parse_fields(request, &fields)) return reply_error(400, "Bad Request", "Invalid form");
  const std::string &session = fields["sessionid"], &path = fields["path"];
  if (!absolute_path(path)) return reply_error(400, "Bad Request", "An absolute path is needed");
  if (!session_allows(session, "cgi-io", "download", "read") ||
      !file_granted(session, path, "read"))
    return refuse();

  // Opened before any header is printed, while a 404 can still be sent.
  FILE *in = fopen(path.c_str(), "rb");
  if (!in)
    return reply_error(404, "Not Found", "Cannot open " + path + ": " + std::strerror(errno));
  std::string name = header_safe(fields["filename"], "._-", path.substr(path.rfind('/') + 1));
  std::string type = header_safe(fields["mimetype"], "./+-", "application/octet-stream");
  printf(
      "Status: 200 OK\r\nContent-Type: %s\r\nContent-Disposition: attachment; "
      "filename=\"%s\"\r\n\r\n",
      type.c_str(), name.c_str());
  // Copied in blocks, so memory use does not grow with the file's size.
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, stdout);
  fclose(in);
  return 0;
}

int backup(const Request &request) {
  std::map<std::string, std::string> fields;
  if (!parse_fields(request, &fields)) return reply_error(400, "Bad Request", "Invalid form");
  if (!session_allows(fields["sessionid"], "cgi-io", "backup", "read")) return refuse();

  // The command is a fixed string; nothing from the request reaches the shell that popen starts.
  FILE *archive = popen("/sbin/sysupgrade --create-backup -", "r");
  if (!archive) return reply_error(500, "Internal Server Error", "Cannot make the backup");
  // The archive is held back in memory because the command's exit status is known only at pclose.
  // Sending it directly would commit to 200 before a failure shows.
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, archive)) > 0) data.append(buf, n);
  if (pclose(archive) != 0 || data.empty())
    return reply_error(500, "Internal Server Error", "Cannot make the backup");

  char host[65] = "router", date[16];
  // One byte less than the buffer is offered; the last byte stays zero from the initialiser and
  // ends even a cut-off name.
  gethostname(host, sizeof host - 1);
  time_t now = time(nullptr);
  strftime(date, sizeof date, "%Y-%m-%d", localtime(&now));
  printf(
      "Status: 200 OK\r\nContent-Type: application/x-targz\r\n"
      "Content-Disposition: attachment; filename=\"backup-%s-%s.tar.gz\"\r\n\r\n",
      header_safe(host, "._-", "router").c_str(), date);
  fwrite(data.data(), 1, data.size(), stdout);
  return 0;
}

}  // namespace cgi_io
