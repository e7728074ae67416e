/*
 * Exercises the Concurrency layer from the outside: policies and scheduler attachment, task
 * groups, parallel_for and background jobs. Tests that care about the number of workers attach a
 * scheduler through ScopedScheduler, start work on it and record what happened in atomics. Real
 * concurrency is shown by bodies that block until their partners have arrived, so a missing thread
 * ends in a failed expectation instead of a hang. Work that has to stay in flight is parked on a
 * Gate, which must be opened before the job is waited for. Plain variables written by other
 * threads are read after a wait or join, which orders the accesses.
 */
#include "platform/Concurrency.h"

#include "support/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// n parties meet; a party that is still alone at the deadline reports false instead of hanging.
class Meeting {
public:
    explicit Meeting(int parties) : parties(parties) {}
    // Counts the caller in, then polls until the count reaches parties. The count is not taken
    // back, so a Meeting serves one gathering: whoever arrives after it is complete passes at
    // once.
    bool arriveAndWait() {
        arrived.fetch_add(1);
        return waitUntil([&] { return arrived.load() >= parties; });
    }

private:
    const int parties;
    std::atomic<int> arrived{0};
};

} // namespace

// ---- schedulers ----

TEST(Scheduler, PolicyLimitsAndProcessorCount) {
    EXPECT_GE(Concurrency::GetProcessorCount(), 1u);

    Concurrency::SchedulerPolicy policy;
    // The default maximum is a marker, not a number of threads: Create turns it into one virtual
    // processor per processor, as checked below.
    EXPECT_EQ(policy.GetPolicyValue(Concurrency::MinConcurrency), 1u);
    EXPECT_EQ(policy.GetPolicyValue(Concurrency::MaxConcurrency), Concurrency::MaxExecutionResources);
    // A minimum above the maximum (3 > 2) and a maximum of zero are refused. The same policy
    // object is used next and must still act like the default one, so a refused call may not leave
    // half-set limits behind.
    EXPECT_THROW(policy.SetConcurrencyLimits(3, 2), std::invalid_argument);
    EXPECT_THROW(policy.SetConcurrencyLimits(0, 0), std::invalid_argument);

    Concurrency::Scheduler* everyProcessor = Concurrency::Scheduler::Create(policy);
    EXPECT_EQ(everyProcessor->GetNumberOfVirtualProcessors(), Concurrency::GetProcessorCount());
    EXPECT_EQ(everyProcessor->Release(), 0u);

    // Equal limits pin the size: three virtual processors whatever the machine has.
    policy.SetConcurrencyLimits(3, 3);
    Concurrency::Scheduler* three = Concurrency::Scheduler::Create(policy);
    EXPECT_EQ(three->GetNumberOfVirtualProcessors(), 3u);
    EXPECT_EQ(three->GetPolicy().GetPolicyValue(Concurrency::MinConcurrency), 3u);
    // Create hands out the first reference, so this makes two. Both calls return the new count,
    // and the Release that returns 0 is the last permitted use of the pointer.
    EXPECT_EQ(three->Reference(), 2u);
    EXPECT_EQ(three->Release(), 1u);
    EXPECT_EQ(three->Release(), 0u);
}

TEST(Scheduler, AttachmentsNestAndDetachRestoresThePrevious) {
    // 0xFFFFFFFF is the id reported by a thread with no attachment. Detach needs an attachment
    // made earlier on the thread and throws otherwise.
    EXPECT_EQ(Concurrency::CurrentScheduler::Id(), 0xFFFFFFFFu);
    EXPECT_THROW(Concurrency::CurrentScheduler::Detach(), std::logic_error);
    // Without an attachment the default scheduler serves the thread.
    EXPECT_EQ(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors(),
              Concurrency::GetProcessorCount());

    Concurrency::SchedulerPolicy two;
    two.SetConcurrencyLimits(2, 2);
    // Creates the scheduler and attaches it to the calling thread in one step, so Id and the
    // processor count change at once.
    Concurrency::CurrentScheduler::Create(two);
    const unsigned int outer = Concurrency::CurrentScheduler::Id();
    EXPECT_EQ(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors(), 2u);

    // Replacing the scheduler as the physics set-up does: detach, create anew.
    Concurrency::SchedulerPolicy one;
    one.SetConcurrencyLimits(1, 1);
    // The two-worker scheduler is still attached here, so this attachment is stacked on top of it.
    Concurrency::CurrentScheduler::Create(one);
    EXPECT_NE(Concurrency::CurrentScheduler::Id(), outer);
    EXPECT_EQ(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors(), 1u);

    // Each Detach takes off one level: the first brings the outer id back, the second leaves the
    // thread unattached.
    Concurrency::CurrentScheduler::Detach();
    EXPECT_EQ(Concurrency::CurrentScheduler::Id(), outer);
    Concurrency::CurrentScheduler::Detach();
    EXPECT_EQ(Concurrency::CurrentScheduler::Id(), 0xFFFFFFFFu);
}

// ---- task groups ----

class TaskGroupOnWorkers : public ::testing::TestWithParam<unsigned int> {};

// The chores fill all N worker slots at once while the starting thread does not wait: nobody
// but the scheduler's own workers can run them.
TEST_P(TaskGroupOnWorkers, ChoresRunOnEveryWorkerWithoutTheCaller) {
    const unsigned int n = GetParam();
    ScopedScheduler scheduler(n);
    Concurrency::task_group group;
    // Every chore blocks until all n have arrived, so no worker can run two in turn. With n = 2
    // and one working thread, the first chore would time out alone and the second would find the
    // count at 2: met would end at 1.
    Meeting meeting(static_cast<int>(n));
    std::atomic<int> met{0};
    std::atomic<int> finished{0};
    std::vector<std::atomic<unsigned int>> seenScheduler(n);
    const unsigned int expectedId = Concurrency::CurrentScheduler::Id();
    for (unsigned int i = 0; i < n; ++i) {
        // The index is captured by value because the loop moves on while chores run. The rest is
        // by reference, which holds because the group is waited for before these locals go away.
        group.run([&, i] {
            seenScheduler[i] = Concurrency::CurrentScheduler::Id();
            if (meeting.arriveAndWait()) {
                met.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    // Polling comes before wait so that the calling thread stays out of the work. finished also
    // counts chores whose meeting failed, so the poll can end and leave it to met to show the
    // failure.
    EXPECT_TRUE(waitUntil([&] { return finished.load() == static_cast<int>(n); }));
    EXPECT_EQ(group.wait(), Concurrency::completed);
    EXPECT_EQ(met.load(), static_cast<int>(n));
    for (auto& id : seenScheduler) {
        EXPECT_EQ(id.load(), expectedId);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, TaskGroupOnWorkers, ::testing::ValuesIn(workerCounts()),
                         ::testing::PrintToStringParamName());

TEST(TaskGroup, WaitOnAnIdleGroupReturnsAndTheGroupIsReusable) {
    ScopedScheduler scheduler(1);
    Concurrency::task_group group;
    // Nothing was run yet: wait has to return completed instead of blocking for a chore.
    EXPECT_EQ(group.wait(), Concurrency::completed);
    int total = 0; // written by chores, read after wait: wait orders them
    for (int round = 1; round <= 3; ++round) {
        // One chore per round and a wait after each, so the plain int has one writer at a time: 1
        // + 2 + 3 = 6.
        group.run([&total, round] { total += round; });
        EXPECT_EQ(group.wait(), Concurrency::completed);
    }
    EXPECT_EQ(total, 6);
    EXPECT_EQ(group.run_and_wait([&total] { total = 0; }), Concurrency::completed);
    EXPECT_EQ(total, 0);
}

TEST(TaskGroup, WaitRethrowsAChoresException) {
    ScopedScheduler scheduler(2);
    Concurrency::task_group group;
    group.run([] { throw std::runtime_error("chore failed"); });
    // The chore throws on whatever thread runs it; the group keeps the exception until wait hands
    // it to the caller.
    EXPECT_THROW(group.wait(), std::runtime_error);
    // The group is usable afterwards.
    std::atomic<bool> ran{false};
    group.run([&] { ran = true; });
    // This wait must not throw: the earlier one has to have taken the exception out of the group,
    // or it would surface again here and fail the test.
    group.wait();
    EXPECT_TRUE(ran.load());
}

// An idle group follows the thread's scheduler, as the frame's group must when the physics
// set-up replaces the scheduler between frames.
TEST(TaskGroup, IdleGroupFollowsTheCurrentScheduler) {
    // Made before any scheduler is attached, and it outlives the first one. A group that bound
    // itself at construction or at its first run would send the later chore to the wrong
    // scheduler.
    Concurrency::task_group group;
    unsigned int seen = 0;
    {
        ScopedScheduler first(2);
        const unsigned int firstId = Concurrency::CurrentScheduler::Id();
        group.run([&] { seen = Concurrency::CurrentScheduler::Id(); });
        group.wait();
        EXPECT_EQ(seen, firstId);
    }
    ScopedScheduler second(1);
    const unsigned int secondId = Concurrency::CurrentScheduler::Id();
    group.run([&] { seen = Concurrency::CurrentScheduler::Id(); });
    group.wait();
    EXPECT_EQ(seen, secondId);
}

// ---- parallel_for ----

struct LoopCase {
    // The range is half open, [first, last), and step must be at least 1.
    long long first;
    long long last;
    long long step;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LoopCase. It makes failure messages readable.
static void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << "[" << c.first << ", " << c.last << ") step " << c.step;
}

// "From0To17Step16", "FromMinus10To10Step3".
static std::string loopCaseName(const ::testing::TestParamInfo<LoopCase>& info) {
    // gtest accepts only letters, digits and underscores in these names, so a minus sign is
    // spelled out: -10 becomes "Minus10".
    const auto number = [](long long value) {
        return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
    };
    return "From" + number(info.param.first) + "To" + number(info.param.last) + "Step" +
           number(info.param.step);
}

class ParallelForCoverage : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ParallelForCoverage, EveryIndexOfTheStrideExactlyOnce) {
    const LoopCase c = GetParam();
    for (unsigned int n : {1u, 2u}) {
        ScopedScheduler scheduler(n);
        // A reversed range such as {5, 3} gives 0 here; its raw difference of -2 would turn into a
        // huge vector size in the cast below.
        const long long size = c.last > c.first ? c.last - c.first : 0;
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(size));
        std::atomic<int> outside{0};
        Concurrency::parallel_for(
            c.first, c.last, c.step,
            [&](long long i) {
                // The check must precede the subscript: a stray index is counted instead of
                // writing outside hits.
                if (i < c.first || i >= c.last) {
                    outside.fetch_add(1);
                    return;
                }
                hits[static_cast<std::size_t>(i - c.first)].fetch_add(1);
            },
            Concurrency::auto_partitioner());
        EXPECT_EQ(outside.load(), 0);
        for (long long k = 0; k < size; ++k) {
            // Slot k stands for index first + k, and only multiples of the step may be hit. For
            // {-10, 10, 3} these are k = 0, 3, ... 18, the seven indexes -10 to 8; the other 13
            // slots must stay 0.
            EXPECT_EQ(hits[static_cast<std::size_t>(k)].load(), k % c.step == 0 ? 1 : 0)
                << "index " << c.first + k << " on " << n << " workers";
        }
    }
}

// The triples must differ from one another, since the test names are built from them and gtest
// rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Ranges, ParallelForCoverage,
                         ::testing::Values(LoopCase{0, 0, 1}, // empty
                                           LoopCase{5, 3, 1}, // reversed: nothing
                                           LoopCase{0, 1, 8}, // one call, smaller than a step
                                           LoopCase{0, 8, 8}, // exactly one step
                                           LoopCase{0, 9, 8}, // one step and one
                                           LoopCase{0, 17, 16},
                                           LoopCase{-10, 10, 3}, // negative start, uneven end
                                           LoopCase{7, 1000, 1}, LoopCase{0, 5000, 16}),
                         loopCaseName);

// The helper shape the physics step uses: one call per grain, each covering [i, i + grain).
TEST(ParallelFor, GrainChunksCoverEveryItemOnceIncludingRangesBelowTheGrain) {
    ScopedScheduler scheduler(2);
    for (int grain : {1, 8, 16}) {
        for (int count : {1, 7, 8, 9, 16, 17, 100, 1000}) {
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
            std::atomic<int> calls{0};
            Concurrency::parallel_for(
                0, count, grain,
                [&](int start) {
                    calls.fetch_add(1);
                    // The loop passes only the start of a chunk, so the body has to cut the last
                    // one short: count 17 with grain 8 starts at 0, 8 and 16, and the last chunk
                    // holds one item.
                    const int end = std::min(start + grain, count);
                    for (int i = start; i < end; ++i) {
                        hits[static_cast<std::size_t>(i)].fetch_add(1);
                    }
                },
                Concurrency::auto_partitioner());
            // Rounded-up division: 17 items by 8 give 24 / 8 = 3 calls, and 7 items by 16 give 22
            // / 16 = 1.
            EXPECT_EQ(calls.load(), (count + grain - 1) / grain) << "grain " << grain << " count " << count;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(hits[static_cast<std::size_t>(i)].load(), 1)
                    << "item " << i << " grain " << grain << " count " << count;
            }
        }
    }
}

TEST(ParallelFor, OtherIndexTypesAndTheDefaultStep) {
    std::vector<std::atomic<int>> hits(40);
    // Without a step the loop visits all 40 indexes. The second loop adds the even ones again,
    // hence 2 hits on even slots and 1 on odd ones.
    Concurrency::parallel_for(std::size_t(0), std::size_t(40), [&](std::size_t i) { hits[i].fetch_add(1); });
    Concurrency::parallel_for(static_cast<unsigned char>(0), static_cast<unsigned char>(40),
                              static_cast<unsigned char>(2), [&](unsigned char i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].load(), i % 2 == 0 ? 2 : 1) << i;
    }
}

TEST(ParallelFor, RejectsAStepBelowOneAndRethrowsABodysException) {
    auto noop = [](int) {};
    // A step of zero would not advance and a negative one would run away from the end, so both are
    // refused with an exception.
    EXPECT_THROW(Concurrency::parallel_for(0, 10, 0, noop), std::invalid_argument);
    EXPECT_THROW(Concurrency::parallel_for(0, 10, -1, noop), std::invalid_argument);
    ScopedScheduler scheduler(2);
    // One index out of 100 throws, on whichever thread got it, and the exception must come out of
    // parallel_for on the calling thread. How many other indexes ran is left open.
    EXPECT_THROW(Concurrency::parallel_for(0, 100, 1,
                                           [](int i) {
                                               if (i == 57) {
                                                   throw std::runtime_error("body failed");
                                               }
                                           }),
                 std::runtime_error);
}

// With one worker the calling thread and that worker share the loop.
TEST(ParallelFor, TheCallerAndTheWorkersShareALoop) {
    ScopedScheduler scheduler(1);
    // Two indexes that wait for each other need two threads, and there is just one worker. If one
    // thread ran both in turn, the first would time out and met would end at 1.
    Meeting meeting(2);
    std::atomic<int> met{0};
    Concurrency::parallel_for(0, 2, 1, [&](int) {
        if (meeting.arriveAndWait()) {
            met.fetch_add(1);
        }
    });
    EXPECT_EQ(met.load(), 2);
}

class NestedLoops : public ::testing::TestWithParam<unsigned int> {};

// Loops started inside chores and inside other loops finish on any number of workers, while a
// background job holds a thread of the scheduler.
TEST_P(NestedLoops, LoopsInsideChoresAndLoopsFinish) {
    ScopedScheduler scheduler(GetParam());
    Gate gate;
    // Parked on the gate until the loops are done, so it occupies a thread throughout.
    Concurrency::task<void> job = Concurrency::create_task([&] { gate.pass(); });

    // The grains do not divide the counts: 50 by 8 makes 7 outer calls, the last covering 48 and
    // 49, and 100 by 16 makes 7 inner calls, the last covering 96 to 99.
    constexpr int kChores = 3;
    constexpr int kOuter = 50;
    constexpr int kInner = 100;
    std::vector<std::atomic<long long>> sums(kChores);
    std::atomic<int> finished{0};
    Concurrency::task_group group;
    for (int c = 0; c < kChores; ++c) {
        group.run([&, c] {
            Concurrency::parallel_for(0, kOuter, 8, [&](int outerStart) {
                for (int o = outerStart; o < std::min(outerStart + 8, kOuter); ++o) {
                    Concurrency::parallel_for(0, kInner, 16, [&](int innerStart) {
                        for (int i = innerStart; i < std::min(innerStart + 16, kInner); ++i) {
                            // o * kInner + i numbers the pairs 0 to 4999 without gaps, so each
                            // chore must reach 4999 * 5000 / 2 = 12,497,500. A skipped or repeated
                            // pair other than (0, 0) shifts the sum.
                            sums[static_cast<std::size_t>(c)].fetch_add(o * kInner + i);
                        }
                    });
                }
            });
            finished.fetch_add(1);
        });
    }
    // Nobody waits: the workers alone must get through.
    EXPECT_TRUE(waitUntil([&] { return finished.load() == kChores; }));
    group.wait();
    const long long n = kOuter * kInner;
    for (auto& sum : sums) {
        EXPECT_EQ(sum.load(), n * (n - 1) / 2);
    }
    // Still held by the gate, which shows that the loops did not depend on this job. The gate has
    // to open before the wait, or the wait would not return.
    EXPECT_FALSE(job.is_done());
    gate.open();
    job.wait();
    EXPECT_TRUE(job.is_done());
}

INSTANTIATE_TEST_SUITE_P(Workers, NestedLoops, ::testing::ValuesIn(workerCounts()),
                         ::testing::PrintToStringParamName());

// ---- background jobs ----

TEST(BackgroundJob, HandleReportsCompletionAndWaits) {
    // A handle without a job counts as done, so an owner can wait on it without asking first
    // whether a job was started.
    Concurrency::task<void> empty;
    EXPECT_TRUE(empty.is_done());
    EXPECT_EQ(empty.wait(), Concurrency::completed);

    ScopedScheduler scheduler(1);
    Gate gate;
    int result = 0; // written by the job, read after wait
    unsigned int jobScheduler = 0;
    Concurrency::task<void> job = Concurrency::create_task([&] {
        jobScheduler = Concurrency::CurrentScheduler::Id();
        gate.pass();
        result = 42;
    });
    // Copies refer to the same job: waiting through one makes the other report done.
    Concurrency::task<void> copy = job;
    EXPECT_TRUE(copy == job);
    // The gate is still closed, so the job cannot have ended and this check does not depend on
    // timing.
    EXPECT_FALSE(job.is_done());
    gate.open();
    EXPECT_EQ(copy.wait(), Concurrency::completed);
    EXPECT_TRUE(job.is_done());
    EXPECT_EQ(result, 42);
    // A background job sees the scheduler of the thread that created it as its current one.
    EXPECT_EQ(jobScheduler, Concurrency::CurrentScheduler::Id());
}

TEST(BackgroundJob, WaitRethrowsTheJobsException) {
    Concurrency::task<void> job = Concurrency::create_task([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(job.wait(), std::runtime_error);
    // A job that ended by an exception is done as well.
    EXPECT_TRUE(job.is_done());
}

// The owner may drop the last handle from inside the job.
TEST(BackgroundJob, JobMayReleaseItsOwnHandle) {
    struct Owner {
        Concurrency::task<void> handle;
        // Holds the job back until the assignment to handle is complete. Without it the job could
        // clear handle while the creating thread is still writing it.
        Gate stored;
        std::atomic<bool> finished{false};
    };
    auto owner = std::make_shared<Owner>();
    owner->handle = Concurrency::create_task([owner] {
        owner->stored.pass();
        // Drops the stored handle while its job is running. The closure's own shared pointer keeps
        // Owner alive for the next line.
        owner->handle = Concurrency::task<void>();
        owner->finished = true;
    });
    owner->stored.open();
    EXPECT_TRUE(waitUntil([&] { return owner->finished.load(); }));
}

// Background jobs run beside the workers: two of them run at once on a one-worker scheduler,
// and the frame's chores still get the worker meanwhile.
TEST(BackgroundJob, JobsRunBesideTheWorkers) {
    ScopedScheduler scheduler(1);
    Meeting meeting(2);
    Gate release;
    std::atomic<int> met{0};
    auto body = [&] {
        if (meeting.arriveAndWait()) {
            met.fetch_add(1);
        }
        // Both jobs stay here after meeting, so the chore below has to run while they occupy their
        // threads.
        release.pass();
    };
    Concurrency::task<void> a = Concurrency::create_task(body);
    Concurrency::task<void> b = Concurrency::create_task(body);
    EXPECT_TRUE(waitUntil([&] { return met.load() == 2; }));

    std::atomic<bool> choreRan{false};
    Concurrency::task_group group;
    group.run([&] { choreRan = true; });
    // Polled without a wait, so the worker itself must take the chore.
    EXPECT_TRUE(waitUntil([&] { return choreRan.load(); }));
    group.wait();

    release.open();
    a.wait();
    b.wait();
}

// Jobs started together run side by side on threads made before them; one job more than there
// are threads makes a thread of its own.
TEST(BackgroundJob, ReservedThreadsTakeJobsStartedTogether) {
    ScopedScheduler scheduler(1);
    Concurrency::Scheduler* current = Concurrency::CurrentScheduler::Get();
    current->ReserveBackgroundThreads(2);
    current->ReserveBackgroundThreads(1); // never fewer
    EXPECT_EQ(current->GetBackgroundThreadCount(), 2u);
    // Starts the given number of jobs and returns how many saw all the others running at the same
    // time.
    const auto together = [](int jobs) {
        Meeting meeting(jobs);
        std::atomic<int> met{0};
        std::vector<Concurrency::task<void>> handles;
        for (int i = 0; i < jobs; ++i) {
            handles.push_back(Concurrency::create_task([&] {
                if (meeting.arriveAndWait()) {
                    met.fetch_add(1);
                }
            }));
        }
        for (const Concurrency::task<void>& handle : handles) {
            // Needed before returning: the jobs refer to meeting and met, which are locals of this
            // lambda.
            handle.wait();
        }
        return met.load();
    };
    EXPECT_EQ(together(2), 2);
    // Two jobs fitted on the two reserved threads, so none was added. Three jobs blocked at once
    // cannot fit, so the count must then grow to at least 3.
    EXPECT_EQ(current->GetBackgroundThreadCount(), 2u);
    EXPECT_EQ(together(3), 3);
    EXPECT_GE(current->GetBackgroundThreadCount(), 3u);
}

TEST(BackgroundJob, OversubscriptionNestsPerThread) {
    EXPECT_EQ(Concurrency::Context::OversubscriptionDepth(), 0);
    Concurrency::Context::Oversubscribe(false); // unmatched: ignored
    EXPECT_EQ(Concurrency::Context::OversubscriptionDepth(), 0);
    Concurrency::Context::Oversubscribe(true);
    Concurrency::Context::Oversubscribe(true);
    EXPECT_EQ(Concurrency::Context::OversubscriptionDepth(), 2);
    // Starts at -1 so that a thread which never wrote its depth is not mistaken for one at depth
    // 0.
    int depthOnAnotherThread = -1;
    std::thread([&] { depthOnAnotherThread = Concurrency::Context::OversubscriptionDepth(); }).join();
    EXPECT_EQ(depthOnAnotherThread, 0);
    Concurrency::Context::Oversubscribe(false);
    Concurrency::Context::Oversubscribe(false);
    EXPECT_EQ(Concurrency::Context::OversubscriptionDepth(), 0);
}

// Releasing the last reference waits for the scheduler's running jobs.
TEST(BackgroundJob, SchedulerDestructionWaitsForRunningJobs) {
    std::atomic<bool> jobEnded{false};
    Gate gate;
    // Declared outside the block, like the flag and the gate, because it is used after the
    // scheduler is gone.
    Concurrency::task<void> job;
    {
        ScopedScheduler scheduler(1);
        job = Concurrency::create_task([&] {
            gate.pass();
            // Keeps the job busy past the end of the block, so that the scheduler's release
            // normally meets it still running. No wait on the job follows: the release alone must
            // have waited.
            std::this_thread::sleep_for(20ms);
            jobEnded = true;
        });
        gate.open();
    }
    EXPECT_TRUE(jobEnded.load());
    EXPECT_TRUE(job.is_done());
}
