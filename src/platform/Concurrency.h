#pragma once

// Task scheduling for the game: schedulers of a set concurrency, an unstructured task group
// for the frame's chores, background jobs with a completion handle, and a parallel loop.
// The names follow the runtime the game was written against (namespace Concurrency); the work
// is done by oneTBB.
//
// How a scheduler maps onto oneTBB
// --------------------------------
// A `Scheduler` of concurrency N owns
//   * a `tbb::task_arena` with N worker slots plus one slot reserved for an outside thread.
//     Chores and loop chunks run there. The N worker slots are filled by TBB's workers, so the
//     frame's chores make progress while the main thread renders; the reserved slot is where
//     the main thread joins when it waits for the chores (and helps with them meanwhile).
//     A plain task_arena of concurrency N would reserve one of its N slots for the main
//     thread and leave only N - 1 for workers (none at all for N = 1).
//   * a process-wide share of TBB's worker pool: while schedulers exist, the pool is raised
//     (tbb::global_control) to at least the sum of their N plus one, so every arena gets its
//     N workers even on a machine with fewer processors.
//   * a set of background threads, one per background job running at a time (reused, created
//     when all are busy). Background jobs never take one of the N worker slots: each runs
//     oversubscribed from its start, so a long job does not slow the frame's chores, and
//     waiting threads in the arena can never pick up a background job.
//
// Which scheduler a call uses ("the current scheduler" of the calling thread), first match:
//   1. the scheduler most recently attached on this thread (CurrentScheduler::Create,
//      Scheduler::Attach) and not yet detached;
//   2. the scheduler whose chore or loop chunk this thread is running;
//   3. the scheduler owning this background thread;
//   4. the process's default scheduler (processor count), created on first use.
//
// Waiting never deadlocks on nesting: a thread that waits for a loop runs the loop's chunks
// itself (the loop is isolated, so a waiting thread only ever picks up chunks of its own loop),
// and a thread that waits for a task group from outside the arena joins the arena through the
// reserved slot and runs chores until the group is done.
//
// A scheduler must outlive the work that runs on it: release the last reference only when its
// chores and background jobs are done (task groups and attachments hold references).

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

// ThreadSanitizer cannot see the synchronisation inside the (uninstrumented) TBB library: the
// hand-over of a task from the thread that spawns it to the thread that runs it, and the end of
// a wait. The wrappers below tell it about those edges themselves, so that races in the game's
// own code are reported and nothing else.
#if defined(__SANITIZE_THREAD__)
#define BRASSWICK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRASSWICK_TSAN 1
#endif
#endif

#if defined(BRASSWICK_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace Concurrency {

// Number of processors the process may run on (its CPU affinity), at least 1.
unsigned int GetProcessorCount();

// Value for the concurrency limits meaning "as many as there are processors".
constexpr unsigned int MaxExecutionResources = 0xFFFFFFFFu;

enum PolicyElementKey { MinConcurrency, MaxConcurrency };

// Creation parameters of a scheduler. Defaults: minimum 1, maximum MaxExecutionResources.
class SchedulerPolicy {
public:
    SchedulerPolicy() = default;

    // Throws std::invalid_argument when minimum > maximum or maximum is 0.
    // MaxExecutionResources stands for the processor count in either limit.
    void SetConcurrencyLimits(unsigned int minConcurrency, unsigned int maxConcurrency);
    unsigned int GetPolicyValue(PolicyElementKey key) const;

private:
    unsigned int minConcurrency = 1;
    unsigned int maxConcurrency = MaxExecutionResources;
};

namespace details {
struct SchedulerAccess;
}

// A scheduler: N workers (N = the policy's maximum, MaxExecutionResources = processor count)
// for chores and loops, plus background threads for jobs. Reference counted; destroyed when the
// last reference is released, after waiting for its running background jobs.
class Scheduler {
public:
    // A new scheduler with a reference count of 1, owned by the caller (Release when done).
    static Scheduler* Create(const SchedulerPolicy& policy);

    // Makes this the current scheduler of the calling thread until CurrentScheduler::Detach;
    // attachments nest. Holds a reference while attached.
    void Attach();

    unsigned int Reference();
    // Drops a reference and destroys the scheduler when it was the last one; returns the
    // remaining count.
    unsigned int Release();

    unsigned int Id() const { return id; }
    unsigned int GetNumberOfVirtualProcessors() const { return concurrency; }
    // Makes at least `count` background threads now, so that that many jobs running at once
    // find a thread each rather than the one starting them making it in its frame (0.2-2 ms of
    // its time on a virtual machine).
    void ReserveBackgroundThreads(unsigned int count);
    // Background threads made so far (they stay until the scheduler goes).
    unsigned int GetBackgroundThreadCount() const;
    SchedulerPolicy GetPolicy() const { return policy; }

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

private:
    friend struct details::SchedulerAccess;
    class BackgroundPool;

    explicit Scheduler(const SchedulerPolicy& policy);
    ~Scheduler();

    SchedulerPolicy policy;
    unsigned int concurrency;
    unsigned int id;
    std::atomic<unsigned int> references{1};
    tbb::task_arena arena;
    std::unique_ptr<BackgroundPool> background;
};

// The calling thread's current scheduler (see the top of this file).
class CurrentScheduler {
public:
    // Creates a scheduler and attaches it to the calling thread (the attachment is its only
    // reference, so Detach destroys it unless something else still holds it).
    static void Create(const SchedulerPolicy& policy);
    // Undoes the calling thread's most recent attachment. Throws std::logic_error when this
    // thread has attached nothing.
    static void Detach();
    // The current scheduler, the default one when nothing else applies. Never null.
    static Scheduler* Get();
    // Id of the scheduler attached to or working for the calling thread; 0xFFFFFFFF when the
    // thread only has the default scheduler (nothing attached, not a worker).
    static unsigned int Id();
    static unsigned int GetNumberOfVirtualProcessors();
    static SchedulerPolicy GetPolicy();
};

// The execution context of the calling thread.
class Context {
public:
    // Marks (true) or unmarks (false) the calling context as oversubscribed; the calls nest.
    // Background jobs already run on threads of their own beside the scheduler's N workers, so
    // the mark changes no scheduling decision; it documents a long job and is counted per
    // thread. An unmatched false is ignored.
    static void Oversubscribe(bool beginOversubscription);
    // Depth of Oversubscribe(true) calls not yet ended on this thread.
    static int OversubscriptionDepth();
};

enum task_group_status { not_complete, completed, canceled };

namespace details {

inline void tsanAcquire([[maybe_unused]] const void* key) {
#if defined(BRASSWICK_TSAN)
    __tsan_acquire(const_cast<void*>(key));
#endif
}
inline void tsanRelease([[maybe_unused]] const void* key) {
#if defined(BRASSWICK_TSAN)
    __tsan_release(const_cast<void*>(key));
#endif
}

// Internals of the stand-in shared by the templates below; not for game code.
struct SchedulerAccess {
    static tbb::task_arena& arena(Scheduler& s) { return s.arena; }
    // Scheduler whose arena the calling thread is working in right now, or null.
    static Scheduler* workingIn();
    // Marks the calling thread as working in the scheduler's arena; returns the previous mark.
    static Scheduler* enterArena(Scheduler* s);
    static void leaveArena(Scheduler* previous);
    // Starts a background job on the scheduler's background threads.
    static void startBackground(Scheduler& s, std::function<void()> job);
};

// Base of the objects TBB keeps in its task memory (first base, so it shares their address).
// TBB recycles that memory between threads inside the library; the previous occupant's end
// comes before the next occupant's construction.
class TsanSlot {
protected:
    TsanSlot() { tsanAcquire(this); }
    TsanSlot(const TsanSlot&) : TsanSlot() {}
    TsanSlot& operator=(const TsanSlot&) = delete;
    ~TsanSlot() { tsanRelease(this); }
};

// Marks the calling thread as working in a scheduler's arena for a scope.
class ArenaScope {
public:
    explicit ArenaScope(Scheduler* s) : previous(SchedulerAccess::enterArena(s)) {}
    ~ArenaScope() { SchedulerAccess::leaveArena(previous); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Scheduler* previous;
};

// Runs f inside the scheduler's arena: at once when the calling thread already works there,
// else by joining the arena (the reserved slot, or a free one) for the call.
template <typename F>
void runInArena(Scheduler& s, F&& f) {
    if (SchedulerAccess::workingIn() == &s) {
        f();
        return;
    }
    SchedulerAccess::arena(s).execute([&] {
        ArenaScope scope(&s);
        f();
    });
}

// Where the chores of a group or the calls of a loop report that they ended, and the first
// exception one of them threw. Exceptions never reach TBB: the work that threw records it, the
// work not yet started is skipped, and the waiting thread rethrows it.
class Completion {
public:
    bool failed() const { return hasFailed.load(std::memory_order_relaxed); }

    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) {
            error = std::move(e);
        }
        hasFailed.store(true, std::memory_order_relaxed);
    }

    // Marks the end of one piece of work (see collect).
    void ended() const { tsanRelease(&doneKey); }

    // Called by the waiting thread once every piece has ended: orders their effects before
    // what follows and hands out the first exception (and forgets it).
    std::exception_ptr collect() {
        tsanAcquire(&doneKey);
        std::lock_guard<std::mutex> lock(mutex);
        hasFailed.store(false, std::memory_order_relaxed);
        return std::exchange(error, nullptr);
    }

private:
    std::mutex mutex;
    std::atomic<bool> hasFailed{false};
    std::exception_ptr error;
    char doneKey = 0; // address only
};

// Runs work, turning an exception into a failure of the completion; skips it after a failure.
template <typename Work>
void runGuarded(Completion& completion, Work&& work) {
    struct Ended {
        Completion& completion;
        ~Ended() { completion.ended(); }
    } ended{completion};
    if (completion.failed()) {
        return;
    }
    try {
        work();
    } catch (...) {
        completion.fail(std::current_exception());
    }
}

// One chore of a task group as TBB stores it. Every copy tells ThreadSanitizer that it was
// made before it runs.
template <typename F>
class Chore : private TsanSlot {
public:
    Chore(F f, Scheduler* scheduler, Completion* completion)
        : f(std::move(f)), scheduler(scheduler), completion(completion) {
        tsanRelease(this);
    }
    Chore(Chore&& other) : Chore(std::move(other), Tag{}) {}
    Chore(const Chore& other) : Chore(other, Tag{}) {}
    Chore& operator=(const Chore&) = delete;

    void operator()() const {
        tsanAcquire(this);
        ArenaScope scope(scheduler);
        runGuarded(*completion, f);
    }

private:
    struct Tag {};
    template <typename Other>
    Chore(Other&& other, Tag)
        : f((tsanAcquire(&other), std::forward<Other>(other).f)), scheduler(other.scheduler),
          completion(other.completion) {
        tsanRelease(this);
    }

    mutable F f;
    Scheduler* scheduler;
    Completion* completion;
};

} // namespace details

// An unstructured task group: chores run on the workers of the scheduler that was current on
// the thread that started the group's first chore (the group rebinds whenever it is idle, so a
// group outlives scheduler changes). run may be called from any thread; wait from a thread
// outside the arena joins it and helps until every chore has finished. A chore's exception is
// rethrown by wait. The destructor waits for chores still running.
class task_group {
public:
    task_group() = default;
    ~task_group();
    task_group(const task_group&) = delete;
    task_group& operator=(const task_group&) = delete;

    template <typename F>
    void run(F&& chore) {
        std::lock_guard<std::mutex> lock(mutex);
        Scheduler& s = bindLocked();
        details::Chore<std::decay_t<F>> wrapped(std::forward<F>(chore), &s, &completion);
        if (details::SchedulerAccess::workingIn() == &s) {
            group->run(std::move(wrapped));
        } else {
            details::SchedulerAccess::arena(s).enqueue(group->defer(std::move(wrapped)));
        }
    }

    // Same as run (the runtime's name for starting a chore on an unstructured collection).
    template <typename F>
    void schedule(F&& chore) {
        run(std::forward<F>(chore));
    }

    // Blocks until every chore started so far has finished. Returns at once for an idle group.
    task_group_status wait();

    template <typename F>
    task_group_status run_and_wait(F&& chore) {
        run(std::forward<F>(chore));
        return wait();
    }

    // Asks chores not yet started to be skipped; wait then reports canceled.
    void cancel();

private:
    Scheduler& bindLocked();

    std::mutex mutex;
    Scheduler* scheduler = nullptr; // holds a reference while bound
    std::unique_ptr<tbb::task_group> group;
    bool busy = false; // chores started since the last wait
    details::Completion completion;
};

template <typename T>
class task;

template <typename F>
task<void> create_task(F&& work);

// Handle of a background job (copies share the job). An empty handle (default constructed)
// counts as done. Dropping every handle does not stop or detach anything: the job keeps its
// own state alive and finishes on its own, so a job may even release its handle itself.
template <>
class task<void> {
public:
    task() = default;

    // True once the job has returned (or thrown).
    bool is_done() const;
    // Blocks until the job has returned; rethrows what the job threw. Never call it from the
    // job itself.
    task_group_status wait() const;
    // Same as wait, for the runtime's spelling of waiting for a value-less task.
    void get() const { wait(); }

    bool operator==(const task& other) const { return state == other.state; }

private:
    template <typename F>
    friend task<void> create_task(F&& work);

    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    static task start(std::function<void()> work);

    std::shared_ptr<State> state;
};

// Starts work() at once as a background job of the current scheduler and returns its handle.
template <typename F>
task<void> create_task(F&& work) {
    static_assert(std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>, "background jobs return nothing");
    return task<void>::start(std::function<void()>(std::forward<F>(work)));
}

// The automatic partitioner: the loop's index range is split adaptively among the workers
// (tbb::auto_partitioner).
class auto_partitioner {};

namespace details {

template <typename Index, typename F>
struct LoopState {
    Index first;
    std::make_unsigned_t<Index> step;
    const F* func;
    Scheduler* scheduler;
    Completion completion;
};

// The chunk body TBB copies around; each copy carries the ThreadSanitizer edge from the copy
// that made it (see Chore).
template <typename Index, typename F>
class LoopBody : private TsanSlot {
public:
    explicit LoopBody(LoopState<Index, F>* state) : state(state) { tsanRelease(this); }
    LoopBody(const LoopBody& other) : TsanSlot(), state((tsanAcquire(&other), other.state)) {
        tsanRelease(this);
    }
    LoopBody& operator=(const LoopBody&) = delete;

    void operator()(const tbb::blocked_range<std::size_t>& range) const {
        tsanAcquire(this);
        using Unsigned = std::make_unsigned_t<Index>;
        ArenaScope scope(state->scheduler);
        Completion& completion = state->completion;
        runGuarded(completion, [&] {
            for (std::size_t k = range.begin(); k != range.end() && !completion.failed(); ++k) {
                const Unsigned offset = static_cast<Unsigned>(static_cast<Unsigned>(k) * state->step);
                (*state->func)(static_cast<Index>(static_cast<Unsigned>(state->first) + offset));
            }
        });
    }

private:
    LoopState<Index, F>* state;
};

} // namespace details

// Calls func(i) for i = first, first + step, first + 2·step, … while i < last, in parallel on
// the current scheduler's workers, and returns when every call has returned. The calling thread
// takes part (it joins the arena when it is not a worker already); a loop of one iteration runs
// on the calling thread only. Nothing happens for first >= last. Throws std::invalid_argument
// for step < 1. A call's exception cancels the calls not yet started and is rethrown.
// Safe to start from inside a chore or another loop on any number of workers, 1 included.
template <typename Index, typename F>
void parallel_for(Index first, Index last, Index step, const F& func, const auto_partitioner&) {
    static_assert(std::is_integral_v<Index>, "parallel_for needs an integral index");
    using Unsigned = std::make_unsigned_t<Index>;
    if (step < Index(1)) {
        throw std::invalid_argument("parallel_for: step must be positive");
    }
    if (!(first < last)) {
        return;
    }
    const Unsigned span = static_cast<Unsigned>(static_cast<Unsigned>(last) - static_cast<Unsigned>(first));
    const std::size_t count = static_cast<std::size_t>((span - 1) / static_cast<Unsigned>(step)) + 1;
    if (count == 1) {
        func(first);
        return;
    }
    Scheduler& s = *CurrentScheduler::Get();
    details::LoopState<Index, F> state{first, static_cast<Unsigned>(step), &func, &s, {}};
    details::runInArena(s, [&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                              details::LoopBody<Index, F>(&state), tbb::auto_partitioner());
        });
    });
    if (std::exception_ptr error = state.completion.collect()) {
        std::rethrow_exception(error);
    }
}

template <typename Index, typename F>
void parallel_for(Index first, Index last, Index step, const F& func) {
    parallel_for(first, last, step, func, auto_partitioner());
}

template <typename Index, typename F>
void parallel_for(Index first, Index last, const F& func,
                  const auto_partitioner& partitioner = auto_partitioner()) {
    parallel_for(first, last, Index(1), func, partitioner);
}

} // namespace Concurrency
