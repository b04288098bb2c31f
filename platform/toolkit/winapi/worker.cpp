// The worker's mailbox: a message posted to the form, which hands it to the mailbox by its
// number while the mailbox is there, and drops it once it has gone.
#include "platform/toolkit/worker.h"

// Last: it brings <windows.h>.
#include "platform/toolkit/winapi/backend.h"

#include <utility>

namespace toolkit {

using namespace winapi;

namespace {

class WinMailbox final : public WorkerMailbox
{
public:
    WinMailbox(HWND form, std::function<void()> deliver) : form_(form)
    {
        static UINT_PTR nextId = 1;
        id_ = nextId++;
        if (FormCore *core = CoreOf(form_))
            core->mailboxes[id_] = std::move(deliver);
    }
    ~WinMailbox() override
    {
        if (FormCore *core = CoreOf(form_))
            core->mailboxes.erase(id_);
    }
    // The window and the number never change once made: any thread may post.
    void Ring() override { PostMessageW(form_, kWorkDone, WPARAM(id_), 0); }

private:
    HWND form_;
    UINT_PTR id_ = 0;
};

} // namespace

std::unique_ptr<WorkerMailbox> MakeWorkerMailbox(Form &form, std::function<void()> deliver)
{
    return std::make_unique<WinMailbox>(static_cast<HWND>(form.Native()), std::move(deliver));
}

} // namespace toolkit
