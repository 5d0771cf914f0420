// Test server run inside a sandbox: listens on 127.0.0.1:PORT and answers
// each connection, once the client has shut its sending side, with the
// host name, a colon and everything the client sent, then closes it.
// Connections are served one after another, each in a process of its own,
// so that clients may overlap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  signal(SIGCHLD, SIG_IGN);
  int server = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(server, 16) != 0) {
    std::perror("reply_server");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    int client = accept(server, nullptr, nullptr);
    if (client < 0) continue;
    if (fork() == 0) {
      char name[256] = {0};
      gethostname(name, sizeof name - 1);
      std::string reply = std::string(name) + ":";
      char buffer[65536];
      ssize_t n;
      while ((n = read(client, buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
      for (size_t done = 0; done < reply.size();) {
        n = write(client, reply.data() + done, reply.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(client);
  }
}
