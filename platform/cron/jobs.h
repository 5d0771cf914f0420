// Running crontab commands the way cron does: through /bin/sh -c.
#pragma once

#include <string>
#include <sys/types.h>

namespace cron {

// Fills in HOME, SHELL, LOGNAME and PATH where the environment lacks them;
// jobs otherwise see crond's own environment.
void prepare_job_environment();

// Starts the command in its own session (so a cron restart does not take
// running jobs with it); returns the child's pid or -1.
pid_t start_job(const std::string &command);

// Runs the command in the foreground and returns its exit status
// (128 + signal number when a signal ended it, 127 when it could not start).
int run_job_now(const std::string &command);

// Collects every job that has ended.
void reap_jobs();

}  // namespace cron
