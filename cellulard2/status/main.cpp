// cellulard2: the cellular daemon's status service.
//
//   cellulard2 [-c CONFIG] [-p PIDFILE] [-i WORKINGFILE] [-n TITLE]
//
// The main process starts the bus thread (object `cellular`) and the
// status-channel subscriber thread, then forks one handler process per
// modem of the configuration and waits for the end.
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bus_service.h"
#include "engine_settings.h"
#include "log.h"
#include "modem_handler.h"
#include "status_channel.h"
#include "status_table.h"

namespace {

volatile sig_atomic_t terminate_requested = 0;
std::atomic<bool> subscriber_stop{false};

void on_terminate(int) { terminate_requested = 1; }
void on_wake(int) {}

void install_signals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_terminate;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
    sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_wake;  // cuts idle waits short
  sigaction(SIGCONT, &action, nullptr);
  sigaction(SIGCHLD, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The threads leave every signal to the main thread.
void start_thread(void *(*body)(void *)) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_t thread;
  pthread_create(&thread, nullptr, body, nullptr);
  pthread_detach(thread);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void *bus_thread(void *) {
  run_bus_service(nullptr, nullptr);
  return nullptr;
}

std::atomic<bool> subscriber_done{false};
void *subscriber_thread(void *) {
  run_status_subscriber(status_subscribe_endpoint, &subscriber_stop, nullptr);
  subscriber_done = true;
  return nullptr;
}

// The word after -n is a placeholder the processes overwrite with their
// title, padded with '_', so that the process list tells them apart.
char *title_word = nullptr;
void set_process_title(const char *title) {
  set_log_title(strcmp(title, "kerd") == 0 ? "MAINPROCESS" : title);
  if (!title_word) return;
  size_t room = strlen(title_word), length = strlen(title);
  memset(title_word, '_', room);
  memcpy(title_word, title, length < room ? length : room);
}

void write_pid_file(const char *path) {
  if (!path || !path[0]) return;
  FILE *file = fopen(path, "w");
  if (!file) {
    log_line("cannot write %s", path);
    return;
  }
  fprintf(file, "%d\n", static_cast<int>(getpid()));
  fclose(file);
}

void remove_file(const char *path) {
  if (path && path[0]) unlink(path);
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *config = engine_config_path, *pid_file = nullptr, *working_file = nullptr;
  int option;
  while ((option = getopt(argc, argv, "c:p:i:n:h?")) != -1) {
    switch (option) {
      case 'c': config = optarg; break;
      case 'p': pid_file = optarg; break;
      case 'i': working_file = optarg; break;
      case 'n': title_word = optarg; break;
      default:
        printf("usage: %s [-c CONFIG] [-p PIDFILE] [-i WORKINGFILE] [-n TITLE]\n", argv[0]);
        return option == 'h' || option == '?' ? 0 : 1;
    }
  }
  set_process_title("kerd");
  install_signals();

  // The rows in use come from the modem table as it is now.
  int in_use = status_table_init(modem_table_path);
  if (in_use == status_table_unreadable)
    log_line("cannot read %s: no modem slot in use", modem_table_path);
  else
    log_line("%d modem slot(s) in use", in_use);
  start_thread(bus_thread);
  start_thread(subscriber_thread);

  engine_settings settings;
  if (read_engine_settings(config, &settings) != settings_ok) {
    log_line("stopping: configuration %s unusable", config);
    return 1;
  }
  write_pid_file(pid_file);
  write_pid_file(working_file);

  // Signals stay blocked in the main process except while it waits, so
  // that none slips in between its check and its wait.
  sigset_t waited, open_mask;
  sigemptyset(&waited);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGCHLD})
    sigaddset(&waited, signal_number);
  sigprocmask(SIG_BLOCK, &waited, &open_mask);

  pid_t handlers[engine_max_modems] = {0};
  pid_t main_pid = getpid();
  for (int i = 0; i < settings.modem_count && !terminate_requested; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      // The handler ends with the main process, whatever ends that.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != main_pid) _exit(0);
      sigprocmask(SIG_SETMASK, &open_mask, nullptr);
      set_process_title(settings.modems[i].name);
      run_modem_handler(&settings, &settings.modems[i], status_publish_endpoint,
                        &terminate_requested);
      _exit(0);
    }
    if (pid < 0) log_line("cannot start the handler of %s", settings.modems[i].name);
    handlers[i] = pid > 0 ? pid : 0;
  }

  // Nothing else runs in the main process: collect ended handlers until told to stop.
  while (!terminate_requested) {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      for (int i = 0; i < settings.modem_count; i++) {
        if (handlers[i] != pid) continue;
        log_line("handler of %s ended", settings.modems[i].name);
        handlers[i] = 0;
      }
    }
    if (!terminate_requested) sigsuspend(&open_mask);
  }

  log_line("stopping");
  for (int i = 0; i < settings.modem_count; i++)
    if (handlers[i] > 0) kill(handlers[i], SIGTERM);
  for (int i = 0; i < settings.modem_count; i++)
    if (handlers[i] > 0) waitpid(handlers[i], nullptr, 0);
  stop_bus_service();
  subscriber_stop = true;
  for (int i = 0; i < 40 && !subscriber_done; i++) usleep(25 * 1000);
  remove_file(working_file);
  remove_file(pid_file);
  return 0;
}
