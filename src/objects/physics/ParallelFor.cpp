#include "objects/physics/ParallelFor.h"

#include <stdexcept>

unsigned int configureScheduler(unsigned int workers) {
    const unsigned int n = std::max(workers, 1u);
    if (Concurrency::CurrentScheduler::Id() != 0xFFFFFFFFu) {
        try {
            Concurrency::CurrentScheduler::Detach();
        } catch (const std::logic_error&) {
            // The thread works for a scheduler it never attached (a worker): nothing to detach.
        }
    }
    Concurrency::SchedulerPolicy policy;
    policy.SetConcurrencyLimits(n, n);
    Concurrency::CurrentScheduler::Create(policy);
    return n;
}
