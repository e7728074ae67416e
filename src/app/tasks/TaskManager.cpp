/*
 * Moves tasks from a pending queue to a started queue as they are scheduled, which preserves their
 * order for synchronizeTasks. That method does not wait by itself, so waitForTasks has to come
 * first.
 */
#include "app/tasks/TaskManager.h"

namespace {
TaskManager* instance = nullptr;
}

TaskManager::TaskManager() {
    instance = this;
}

TaskManager::~TaskManager() {
    if (instance == this) {
        instance = nullptr;
    }
}

TaskManager* TaskManager::getInstance() {
    return instance;
}

void TaskManager::addTask(Task* task) {
    pending.push_back(task);
}

void TaskManager::dispatchTasks() {
    while (!pending.empty()) {
        Task* task = pending.front();
        pending.pop_front();
        started.push_back(task);
        // The step is copied into the chore, so a later setDt does not reach it.
        taskGroup.schedule([task, stepAtDispatch = dt] { task->run(stepAtDispatch); });
    }
}

void TaskManager::waitForTasks() {
    taskGroup.wait();
}

void TaskManager::synchronizeTasks(float step) {
    while (!started.empty()) {
        Task* task = started.front();
        started.pop_front();
        task->synchronize(step);
    }
}

Concurrency::task<void> runTaskInBackground(Task& task) {
    // The task is captured by reference and must outlive the job.
    return Concurrency::create_task([&task] {
        struct Oversubscribed {
            Oversubscribed() { Concurrency::Context::Oversubscribe(true); }
            ~Oversubscribed() { Concurrency::Context::Oversubscribe(false); }
        } oversubscribed;
        task.run(0.0f);
    });
}
