// The worker's thread and its queues, the same on both backends; the backend only wakes the
// form's thread (worker.h).
#include "platform/toolkit/worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace toolkit {

struct Worker::Impl {
    std::mutex mutex;
    std::condition_variable wake;  // a job waits, or the worker goes
    std::condition_variable ended; // a job ended
    std::deque<std::pair<std::function<void()>, Handler>> jobs;
    std::deque<Handler> results; // the `done` of jobs that ended, not run yet
    bool running = false;        // a job is running
    bool ending = false;
    int pending = 0; // posted, their `done` not run
    std::thread thread;
    std::unique_ptr<WorkerMailbox> mailbox;

    void Loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return ending || !jobs.empty(); });
            if (ending)
                return;
            auto [job, done] = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            lock.unlock();
            try {
                job();
            } catch (...) { // a job tells its own failures in what it hands back
            }
            lock.lock();
            running = false;
            results.push_back(std::move(done));
            ended.notify_all();
            mailbox->Ring();
        }
    }

    // On the form's thread: every result waiting, in order.
    void Deliver()
    {
        for (;;) {
            Handler done;
            {
                std::lock_guard lock(mutex);
                if (results.empty())
                    return;
                done = std::move(results.front());
                results.pop_front();
                --pending;
            }
            if (done)
                Raise(done);
        }
    }
};

Worker::Worker(Form &form) : impl_(std::make_shared<Impl>())
{
    impl_->mailbox = MakeWorkerMailbox(form, [impl = impl_.get()] { impl->Deliver(); });
}

Worker::~Worker()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->ending = true;
        impl_->jobs.clear();
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable())
        impl_->thread.join();
    // Only now, with no thread left to ring it: whatever it still had posted goes with it.
    impl_->mailbox.reset();
}

void Worker::Post(std::function<void()> job, Handler done)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.emplace_back(std::move(job), std::move(done));
        ++impl_->pending;
        if (!impl_->thread.joinable())
            impl_->thread = std::thread([impl = impl_.get()] { impl->Loop(); });
    }
    impl_->wake.notify_all();
}

void Worker::Finish()
{
    {
        std::unique_lock lock(impl_->mutex);
        impl_->ended.wait(lock, [this] { return impl_->jobs.empty() && !impl_->running; });
    }
    impl_->Deliver();
}

int Worker::Pending() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->pending;
}

} // namespace toolkit
