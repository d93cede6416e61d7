#pragma once
// A fixed pool of worker threads for the asynchronous commands and their
// blocking work. A task that throws ends only itself.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavix_app {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Finishes the tasks already queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // After stop() a task is dropped unrun.
  void post(std::function<void()> task);

  // Drops the tasks not yet started and joins the threads once the running
  // ones end: at shutdown nobody waits for the answers, and queued calls must
  // not outlive what they use.
  void stop();

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool dropped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavix_app
