#include "app/tasks/TaskManager.h"

#include "support/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Events of a frame, each with a global sequence number taken when it happened.
class Journal {
public:
    struct Entry {
        std::string what;
        long sequence;
        float dt;
    };
    void record(const std::string& what, float dt) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({what, next++, dt});
    }
    std::vector<Entry> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }

private:
    std::mutex mutex;
    long next = 0;
    std::vector<Entry> entries;
};

// Records its runs and synchronisations; run spins a little so that runs overlap.
class RecordingTask : public Task {
public:
    RecordingTask(std::string name, Journal& journal) : name(std::move(name)), journal(journal) {}

    void run(float dt) override {
        journal.record(name + ".run", dt);
        volatile unsigned int spin = 0;
        for (int i = 0; i < 20000; ++i) {
            spin = spin + static_cast<unsigned int>(i);
        }
        journal.record(name + ".ran", dt);
        runs.fetch_add(1);
    }
    void synchronize(float dt) override { journal.record(name + ".sync", dt); }

    std::atomic<int> runs{0};

private:
    std::string name;
    Journal& journal;
};

} // namespace

TEST(TaskManager, RegistersItselfAsTheProgramWideInstance) {
    EXPECT_EQ(TaskManager::getInstance(), nullptr);
    {
        TaskManager manager;
        EXPECT_EQ(TaskManager::getInstance(), &manager);
    }
    EXPECT_EQ(TaskManager::getInstance(), nullptr);
}

TEST(TaskManager, AFrameWithoutTasksDoesNothing) {
    ScopedScheduler scheduler(2);
    TaskManager manager;
    manager.setDt(0.1f);
    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.1f);
    EXPECT_FLOAT_EQ(manager.getDt(), 0.1f);

    // The empty frame left nothing behind: the next frame runs and synchronises its one task
    // exactly once, and a further empty frame does not synchronise it again.
    Journal journal;
    RecordingTask task("t", journal);
    manager.addTask(&task);
    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.2f);
    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.3f);
    const std::vector<Journal::Entry> entries = journal.snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].what, "t.run");
    EXPECT_EQ(entries[1].what, "t.ran");
    EXPECT_EQ(entries[2].what, "t.sync");
    EXPECT_FLOAT_EQ(entries[2].dt, 0.2f);
    EXPECT_EQ(task.runs.load(), 1);
}

class TaskManagerFrames : public ::testing::TestWithParam<unsigned int> {};

// Every synchronize comes after every run of the frame has returned, in start order; a task
// added twice runs twice and is synchronised twice.
TEST_P(TaskManagerFrames, SynchronizeFollowsEveryRunInStartOrder) {
    ScopedScheduler scheduler(GetParam());
    TaskManager manager;
    Journal journal;
    RecordingTask world("World", journal);
    RecordingTask physics("Physics", journal);
    RecordingTask audio("Audio", journal);

    for (int frame = 0; frame < 20; ++frame) {
        const float dt = 0.01f * static_cast<float>(frame + 1);
        manager.setDt(dt);
        manager.addTask(&physics);
        manager.addTask(&world);
        manager.addTask(&audio);
        manager.addTask(&physics);
        manager.dispatchTasks();
        manager.waitForTasks();
        manager.synchronizeTasks(dt);
    }
    EXPECT_EQ(physics.runs.load(), 40);
    EXPECT_EQ(world.runs.load(), 20);
    EXPECT_EQ(audio.runs.load(), 20);

    const std::vector<Journal::Entry> entries = journal.snapshot();
    // Split into frames: each frame is 4 runs (8 entries) followed by 4 synchronisations.
    ASSERT_EQ(entries.size(), 20u * 12u);
    for (std::size_t frame = 0; frame < 20; ++frame) {
        const float dt = 0.01f * static_cast<float>(frame + 1);
        const auto begin = entries.begin() + static_cast<long>(frame * 12);
        int runsInFrame = 0;
        for (auto it = begin; it != begin + 8; ++it) {
            EXPECT_EQ(it->what.find(".sync"), std::string::npos) << "frame " << frame << ": " << it->what;
            EXPECT_FLOAT_EQ(it->dt, dt);
            runsInFrame += it->what.ends_with(".ran") ? 1 : 0;
        }
        EXPECT_EQ(runsInFrame, 4);
        const std::vector<std::string> syncOrder{"Physics.sync", "World.sync", "Audio.sync", "Physics.sync"};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(begin[static_cast<long>(8 + k)].what, syncOrder[k]) << "frame " << frame;
            EXPECT_FLOAT_EQ(begin[static_cast<long>(8 + k)].dt, dt);
        }
    }
}

// The frame's chores progress on the workers alone (the main thread renders meanwhile), with
// parallel loops inside them, while a background job holds a thread of the scheduler.
TEST_P(TaskManagerFrames, TasksWithLoopsFinishWithoutTheMainThreadBesideABackgroundJob) {
    ScopedScheduler scheduler(GetParam());
    TaskManager manager;

    class BlockedJob : public Task {
    public:
        void run(float) override { gate.pass(); }
        Gate gate;
    } background;
    Concurrency::task<void> job = runTaskInBackground(background);

    class LoopTask : public Task {
    public:
        void run(float) override {
            Concurrency::parallel_for(
                0, 1000, 8,
                [&](int start) {
                    for (int i = start; i < std::min(start + 8, 1000); ++i) {
                        sum.fetch_add(i);
                    }
                },
                Concurrency::auto_partitioner());
            finished.fetch_add(1);
        }
        std::atomic<long> sum{0};
        std::atomic<int> finished{0};
    } physics, world;

    for (int frame = 1; frame <= 3; ++frame) {
        manager.addTask(&physics);
        manager.addTask(&world);
        manager.dispatchTasks();
        EXPECT_TRUE(waitUntil([&] {
            return physics.finished.load() == frame && world.finished.load() == frame;
        })) << "frame "
            << frame << " on " << GetParam() << " workers";
        manager.waitForTasks();
        manager.synchronizeTasks(0.0f);
    }
    EXPECT_EQ(physics.sum.load(), 3L * 999 * 1000 / 2);
    EXPECT_EQ(world.sum.load(), 3L * 999 * 1000 / 2);

    EXPECT_FALSE(job.is_done());
    background.gate.open();
    job.wait();
    EXPECT_TRUE(job.is_done());
}

INSTANTIATE_TEST_SUITE_P(Workers, TaskManagerFrames, ::testing::ValuesIn(workerCounts()),
                         ::testing::PrintToStringParamName());

// A chore takes the time step of its dispatch, not a later one.
TEST(TaskManager, ChoresCaptureTheTimeStepAtDispatch) {
    ScopedScheduler scheduler(2);
    TaskManager manager;
    Gate gate;
    class GatedTask : public Task {
    public:
        explicit GatedTask(Gate& gate) : gate(gate) {}
        void run(float dt) override {
            gate.pass();
            seen = dt;
        }
        Gate& gate;
        float seen = -1.0f; // read after waitForTasks
    } first(gate), second(gate);

    manager.setDt(0.5f);
    manager.addTask(&first);
    manager.dispatchTasks();
    manager.setDt(0.25f);
    manager.addTask(&second);
    manager.dispatchTasks();
    manager.setDt(0.125f);
    gate.open();
    manager.waitForTasks();
    manager.synchronizeTasks(manager.getDt());
    EXPECT_EQ(first.seen, 0.5f);
    EXPECT_EQ(second.seen, 0.25f);
}

// A background job runs with dt 0, oversubscribed, is never synchronised, and its handle tells
// when it has finished.
TEST(TaskManager, BackgroundJobGetsZeroAndIsNotSynchronised) {
    ScopedScheduler scheduler(1);
    TaskManager manager;
    Gate gate;
    class Job : public Task {
    public:
        explicit Job(Gate& gate) : gate(gate) {}
        void run(float dt) override {
            gate.pass();
            seen = dt;
            depth = Concurrency::Context::OversubscriptionDepth();
        }
        void synchronize(float) override { syncs.fetch_add(1); }
        Gate& gate;
        float seen = -1.0f;
        int depth = 0;
        std::atomic<int> syncs{0};
    } job(gate);

    manager.setDt(0.3f);
    Concurrency::task<void> handle = runTaskInBackground(job);
    EXPECT_FALSE(handle.is_done());

    Journal journal;
    RecordingTask frameTask("Frame", journal);
    manager.addTask(&frameTask);
    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.3f);
    EXPECT_EQ(frameTask.runs.load(), 1);

    gate.open();
    handle.wait();
    EXPECT_TRUE(handle.is_done());
    EXPECT_EQ(job.seen, 0.0f);
    EXPECT_EQ(job.depth, 1);

    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.3f);
    EXPECT_EQ(job.syncs.load(), 0);
}

// Background jobs may be started from inside a frame task (the terrain does so from the world's
// task) and outlive the frame.
TEST(TaskManager, BackgroundJobStartedFromAFrameTask) {
    ScopedScheduler scheduler(1);
    TaskManager manager;
    class Job : public Task {
    public:
        void run(float) override { ran.store(true); }
        std::atomic<bool> ran{false};
    } job;
    class Starter : public Task {
    public:
        explicit Starter(Task& job) : job(job) {}
        void run(float) override { handle = runTaskInBackground(job); }
        Task& job;
        Concurrency::task<void> handle; // read after waitForTasks
    } starter(job);

    manager.addTask(&starter);
    manager.dispatchTasks();
    manager.waitForTasks();
    manager.synchronizeTasks(0.0f);
    starter.handle.wait();
    EXPECT_TRUE(job.ran.load());
}
