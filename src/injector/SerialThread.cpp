/*
 * Runs posted jobs one at a time, in order, on a single jthread that first calls onStart; post
 * enqueues under the mutex and wakes the thread.
 */
#include "injector/SerialThread.h"

namespace tellwick {

SerialThread::SerialThread(std::function<void()> onStart)
    : thread_([this, onStart = std::move(onStart)](std::stop_token stop) {
          if (onStart) onStart();
          for (;;) {
              std::function<void()> job;
              {
                  std::unique_lock lock(mutex_);
                  // This returns false only when a stop was requested and the queue is empty, so
                  // queued jobs still run before the destructor's join returns.
                  if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
                  job = std::move(jobs_.front());
                  jobs_.pop_front();
              }
              job();
          }
      }) {}

SerialThread::~SerialThread() {
    thread_.request_stop();
    thread_.join();
}

void SerialThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

}  // namespace tellwick
