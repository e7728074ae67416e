#pragma once

#include "app/tasks/Task.h"
#include "platform/Concurrency.h"

#include <deque>

// Runs the frame's tasks in parallel on the current scheduler while the main thread renders,
// then calls their synchronize on the main thread in start order. One instance, held by the
// application object; it is the program-wide instance from construction to destruction. The
// manager does not own the tasks.
//
// Frame sequence, all on the main thread: setDt; addTask for each task; dispatchTasks; render;
// waitForTasks; synchronizeTasks.
class TaskManager {
public:
    TaskManager();
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // The program-wide instance, or null when none exists.
    static TaskManager* getInstance();

    // The current frame's time step, stored by the main loop before the synchronised update.
    void setDt(float value) { dt = value; }
    float getDt() const { return dt; }

    // Appends the task to this frame's pending tasks (a task may be added more than once).
    void addTask(Task* task);
    // Starts every pending task in order: each becomes a chore that calls its run with the
    // value dt has now, and joins the started tasks.
    void dispatchTasks();
    // Blocks until every chore started so far has finished.
    void waitForTasks();
    // Calls synchronize (dt) of every started task in start order and forgets them.
    void synchronizeTasks(float dt);

private:
    float dt = 0.0f;
    Concurrency::task_group taskGroup;
    std::deque<Task*> pending;
    std::deque<Task*> started;
};

// Starts task.run (0) as a background job of the current scheduler, its context marked as
// oversubscribed while it runs, and returns the job's handle at once. The task manager does not
// track the job: it is never synchronised. The caller keeps the handle to learn when the job
// has finished; releasing the handle (even from inside run) does not affect the job.
Concurrency::task<void> runTaskInBackground(Task& task);
