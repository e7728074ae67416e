#include "platform/Concurrency.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

namespace Concurrency {

namespace {

// This thread's attachments, innermost last. A thread that ends with schedulers still attached
// gives them back as detaching would, so none outlives the last thread that used it.
struct AttachedSchedulers : std::vector<Scheduler*> {
    ~AttachedSchedulers() {
        while (!empty()) {
            Scheduler* scheduler = back();
            pop_back();
            scheduler->Release();
        }
    }
};
thread_local AttachedSchedulers t_attached;
thread_local Scheduler* t_workingIn = nullptr;    // arena whose chore or chunk runs here
thread_local Scheduler* t_backgroundOf = nullptr; // owner of this background thread
thread_local int t_oversubscription = 0;

std::atomic<unsigned int> nextSchedulerId{0};

// TBB's worker pool is shared by every arena. It is sized to the default parallelism minus
// one, so left alone it could not fill a scheduler of N = processor count workers (nor any
// scheduler at all on one processor). While schedulers exist the pool is raised to the sum of
// their concurrencies plus one, never below TBB's own default.
class WorkerBudget {
public:
    void add(unsigned int workers) {
        std::lock_guard<std::mutex> lock(mutex);
        demand += workers;
        apply();
    }
    void remove(unsigned int workers) {
        std::lock_guard<std::mutex> lock(mutex);
        demand -= std::min<std::size_t>(demand, workers);
        apply();
    }

private:
    void apply() {
        if (demand == 0) {
            control.reset();
            applied = 0;
            return;
        }
        const std::size_t wanted =
            std::max<std::size_t>(demand + 1, static_cast<std::size_t>(tbb::info::default_concurrency()));
        if (wanted == applied) {
            return;
        }
        // The smallest live control wins: make the new one before dropping the old one.
        auto next =
            std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted);
        control = std::move(next);
        applied = wanted;
    }

    std::mutex mutex;
    std::size_t demand = 0;
    std::size_t applied = 0;
    std::unique_ptr<tbb::global_control> control;
};

// Never destroyed: schedulers may still be released while the process exits.
WorkerBudget& workerBudget() {
    static WorkerBudget* budget = new WorkerBudget;
    return *budget;
}

// The scheduler of threads that have none of their own; created on first use and kept for the
// life of the process (a background job may still run when the process exits).
Scheduler* defaultScheduler() {
    static Scheduler* scheduler = Scheduler::Create(SchedulerPolicy());
    return scheduler;
}

unsigned int resolveLimit(unsigned int value) {
    return value == MaxExecutionResources ? GetProcessorCount() : value;
}

} // namespace

unsigned int GetProcessorCount() {
    return static_cast<unsigned int>(std::max(1, tbb::info::default_concurrency()));
}

// ---- SchedulerPolicy ----

void SchedulerPolicy::SetConcurrencyLimits(unsigned int minimum, unsigned int maximum) {
    if (maximum == 0) {
        throw std::invalid_argument("SchedulerPolicy: maximum concurrency must be at least 1");
    }
    if (resolveLimit(minimum) > resolveLimit(maximum)) {
        throw std::invalid_argument("SchedulerPolicy: minimum concurrency exceeds the maximum");
    }
    minConcurrency = minimum;
    maxConcurrency = maximum;
}

unsigned int SchedulerPolicy::GetPolicyValue(PolicyElementKey key) const {
    return key == MinConcurrency ? minConcurrency : maxConcurrency;
}

// ---- background threads ----

// One thread per background job running at a time. A job goes to an idle thread when there is
// one, else to a new thread, so a job never waits behind another. Threads stay for reuse until
// the scheduler goes; they finish every job handed to them first.
class Scheduler::BackgroundPool {
public:
    explicit BackgroundPool(Scheduler* owner) : shared(std::make_shared<Shared>()), owner(owner) {}

    ~BackgroundPool() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->stopping = true;
            threads.swap(shared->threads);
        }
        shared->wake.notify_all();
        for (std::thread& thread : threads) {
            // The last reference may be dropped by one of our own jobs: that thread cannot join
            // itself, it leaves on its own (the shared state keeps what it needs alive).
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    void start(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->jobs.push_back(std::move(job));
        // A thread not running a job takes one queued (a new thread looks before it waits).
        if (shared->threads.size() - shared->busy >= shared->jobs.size()) {
            shared->wake.notify_one();
        } else {
            shared->threads.emplace_back(&BackgroundPool::loop, shared, owner);
        }
    }

    void reserve(std::size_t count) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        while (shared->threads.size() < count) {
            shared->threads.emplace_back(&BackgroundPool::loop, shared, owner);
        }
    }

    std::size_t threadCount() const {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->threads.size();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        std::vector<std::thread> threads;
        // Threads running a job.
        std::size_t busy = 0;
        bool stopping = false;
    };

    static void loop(std::shared_ptr<Shared> shared, Scheduler* owner) {
        t_backgroundOf = owner;
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            if (!shared->jobs.empty()) {
                std::function<void()> job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
                ++shared->busy;
                lock.unlock();
                job();
                job = nullptr;
                lock.lock();
                --shared->busy;
                continue;
            }
            if (shared->stopping) {
                break;
            }
            shared->wake.wait(lock);
        }
        t_backgroundOf = nullptr;
    }

    std::shared_ptr<Shared> shared;
    Scheduler* owner;
};

// ---- Scheduler ----

Scheduler* Scheduler::Create(const SchedulerPolicy& policy) {
    return new Scheduler(policy);
}

Scheduler::Scheduler(const SchedulerPolicy& policy)
    : policy(policy), concurrency(std::max(1u, resolveLimit(policy.GetPolicyValue(MaxConcurrency)))),
      id(nextSchedulerId.fetch_add(1)),
      // N slots for TBB's workers and one reserved for the thread that waits from outside.
      arena(static_cast<int>(concurrency) + 1, 1), background(std::make_unique<BackgroundPool>(this)) {
    workerBudget().add(concurrency);
}

Scheduler::~Scheduler() {
    background.reset();
    arena.terminate();
    workerBudget().remove(concurrency);
}

void Scheduler::ReserveBackgroundThreads(unsigned int count) {
    background->reserve(count);
}

unsigned int Scheduler::GetBackgroundThreadCount() const {
    return static_cast<unsigned int>(background->threadCount());
}

void Scheduler::Attach() {
    Reference();
    t_attached.push_back(this);
}

unsigned int Scheduler::Reference() {
    return references.fetch_add(1) + 1;
}

unsigned int Scheduler::Release() {
    const unsigned int left = references.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

// ---- CurrentScheduler ----

namespace {

Scheduler* ownScheduler() {
    if (!t_attached.empty()) {
        return t_attached.back();
    }
    if (t_workingIn != nullptr) {
        return t_workingIn;
    }
    return t_backgroundOf;
}

} // namespace

void CurrentScheduler::Create(const SchedulerPolicy& policy) {
    Scheduler* scheduler = Scheduler::Create(policy);
    scheduler->Attach();
    scheduler->Release();
}

void CurrentScheduler::Detach() {
    if (t_attached.empty()) {
        throw std::logic_error("CurrentScheduler::Detach: no scheduler is attached to this thread");
    }
    Scheduler* scheduler = t_attached.back();
    t_attached.pop_back();
    scheduler->Release();
}

Scheduler* CurrentScheduler::Get() {
    Scheduler* scheduler = ownScheduler();
    return scheduler != nullptr ? scheduler : defaultScheduler();
}

unsigned int CurrentScheduler::Id() {
    Scheduler* scheduler = ownScheduler();
    return scheduler != nullptr ? scheduler->Id() : 0xFFFFFFFFu;
}

unsigned int CurrentScheduler::GetNumberOfVirtualProcessors() {
    return Get()->GetNumberOfVirtualProcessors();
}

SchedulerPolicy CurrentScheduler::GetPolicy() {
    return Get()->GetPolicy();
}

// ---- Context ----

void Context::Oversubscribe(bool beginOversubscription) {
    if (beginOversubscription) {
        ++t_oversubscription;
    } else if (t_oversubscription > 0) {
        --t_oversubscription;
    }
}

int Context::OversubscriptionDepth() {
    return t_oversubscription;
}

// ---- internals used by the templates ----

namespace details {

Scheduler* SchedulerAccess::workingIn() {
    return t_workingIn;
}

Scheduler* SchedulerAccess::enterArena(Scheduler* s) {
    Scheduler* previous = t_workingIn;
    t_workingIn = s;
    return previous;
}

void SchedulerAccess::leaveArena(Scheduler* previous) {
    t_workingIn = previous;
}

void SchedulerAccess::startBackground(Scheduler& s, std::function<void()> job) {
    s.background->start(std::move(job));
}

} // namespace details

// ---- task_group ----

Scheduler& task_group::bindLocked() {
    if (!busy) {
        Scheduler* current = CurrentScheduler::Get();
        if (current != scheduler) {
            current->Reference();
            group.reset();
            if (scheduler != nullptr) {
                scheduler->Release();
            }
            scheduler = current;
            group = std::make_unique<tbb::task_group>();
        }
        busy = true;
    }
    return *scheduler;
}

task_group_status task_group::wait() {
    Scheduler* s = nullptr;
    tbb::task_group* g = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!busy) {
            return completed;
        }
        s = scheduler;
        g = group.get();
    }
    // Chores never let an exception reach TBB (see details::Completion).
    tbb::task_group_status status = tbb::complete;
    details::runInArena(*s, [&] { status = g->wait(); });
    std::exception_ptr error = completion.collect();
    {
        std::lock_guard<std::mutex> lock(mutex);
        busy = false;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return status == tbb::canceled ? canceled : completed;
}

void task_group::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    if (group) {
        group->cancel();
    }
}

task_group::~task_group() {
    try {
        wait();
    } catch (...) {
        // A chore's failure has nobody left to report to.
    }
    group.reset();
    if (scheduler != nullptr) {
        scheduler->Release();
    }
}

// ---- task<void> ----

task<void> task<void>::start(std::function<void()> work) {
    task handle;
    handle.state = std::make_shared<State>();
    // The job owns the state too: it outlives every handle, even one released by the job.
    details::SchedulerAccess::startBackground(*CurrentScheduler::Get(),
                                              [state = handle.state, work = std::move(work)] {
                                                  try {
                                                      work();
                                                  } catch (...) {
                                                      state->error = std::current_exception();
                                                  }
                                                  {
                                                      std::lock_guard<std::mutex> lock(state->mutex);
                                                      state->done.store(true, std::memory_order_release);
                                                  }
                                                  state->finished.notify_all();
                                              });
    return handle;
}

bool task<void>::is_done() const {
    return !state || state->done.load(std::memory_order_acquire);
}

task_group_status task<void>::wait() const {
    if (!state) {
        return completed;
    }
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->finished.wait(lock, [&] { return state->done.load(std::memory_order_relaxed); });
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    return completed;
}

} // namespace Concurrency

#if defined(BRASSWICK_TSAN)
#include "BrasswickPaths.h"

// ThreadSanitizer builds read the suppressions for TBB's own code from the source tree
// (tsan-suppressions.txt beside this file says why each is needed). A suppressions file given
// in TSAN_OPTIONS replaces this one and should include its entries.
// The sanitizer asks while it starts, before any constructor has run: the text is put together
// once in a fixed buffer, by code it does not watch, and a checkout path too long for the buffer
// leaves the suppressions out.
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_options() {
    static char options[4096];
    if (options[0] == '\0') {
        std::size_t length = 0;
        bool fits = true;
        for (const char* part :
             {"suppressions=", BRASSWICK_SOURCE_DIR, "/src/platform/tsan-suppressions.txt"}) {
            for (; fits && *part != '\0'; ++part) {
                fits = length + 1 < sizeof options;
                if (fits) {
                    options[length++] = *part;
                }
            }
        }
        if (!fits) {
            options[0] = '\0';
        }
    }
    return options;
}
#endif
