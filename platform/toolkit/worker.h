#pragma once
// What a toolkit::Worker asks of its backend: a way to wake the form's thread from the worker's,
// so that it takes the results waiting.
#include "platform/toolkit/toolkit.h"

#include <functional>
#include <memory>

namespace toolkit {

class WorkerMailbox
{
public:
    virtual ~WorkerMailbox() = default;
    // From any thread: `deliver` runs once on the form's thread soon after, from its event loop.
    // Nothing runs once the mailbox has gone (it goes on the form's thread).
    virtual void Ring() = 0;
};

// The backend's mailbox for `form`; `deliver` runs on the form's thread.
std::unique_ptr<WorkerMailbox> MakeWorkerMailbox(Form &form, std::function<void()> deliver);

} // namespace toolkit
