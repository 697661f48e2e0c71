// Runs a fetch on a worker thread and keeps the calling thread's event loop dispatching meanwhile.
#include "alarm/FetchInBackground.h"

#include <wx/evtloop.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Everything one call shares with its worker; it lives on that call's stack, so nested calls
// (an event handler dispatched during the wait that fetches too) each have their own.
struct Job {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    FetchResult result;
    std::exception_ptr error;
};

// Joins the worker however the waiting loop is left, so no thread outlives the Job it refers to.
class Joiner {
public:
    explicit Joiner(std::thread& thread) : m_thread(thread) {}
    ~Joiner()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

private:
    std::thread& m_thread;
};

} // namespace

FetchResult fetchInBackground(PageFetcher& fetcher, const wxString& url)
{
    Job job;
    // The worker gets its own copy of the address: wxString is not safe to share across threads.
    const std::wstring address = url.ToStdWstring();
    std::thread worker([&job, &fetcher, address] {
        FetchResult result;
        std::exception_ptr error;
        try {
            result = fetcher.fetch(wxString(address));
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(job.mutex);
        job.result = std::move(result);
        job.error = error;
        job.done = true;
        job.finished.notify_all();
    });
    {
        Joiner joiner(worker);
        // Only the main thread owns the event loop; from any other thread this just waits.
        const bool mayDispatch = wxThread::IsMain();
        for (;;) {
            if (mayDispatch) {
                if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                    loop->Yield(true); // does nothing when a yield is already running further up
            }
            std::unique_lock<std::mutex> lock(job.mutex);
            if (job.finished.wait_for(lock, std::chrono::milliseconds(10), [&job] { return job.done; }))
                break;
        }
    }
    if (job.error)
        std::rethrow_exception(job.error);
    return std::move(job.result);
}
