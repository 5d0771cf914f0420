// A fixed number of threads that run blocking jobs (bus calls, CGI
// programs) in the order they were posted, so the event loop never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace uhttpd {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  // Lets the running jobs end, drops the waiting ones, joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  void post(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace uhttpd
