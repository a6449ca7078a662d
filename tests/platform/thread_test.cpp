// Threads: the start routine runs with its argument, CloseThread waits for it,
// priorities are asked for and may be refused.
#include <atomic>

#include "platform/thread.h"
#include "tests/platform/platform_support.h"

using testbackend::Op;

namespace {

// The test holds release shut until it has looked at the unfinished state. The two atomics are
// touched by both threads while the worker runs; argumentSeen is plain and relies on CloseThread
// for its ordering.
struct Work {
    std::atomic<bool> release{false};
    std::atomic<int> value{0};
    int argumentSeen = 0;
};

uint32_t Worker(void* argument)
{
    Work* work = static_cast<Work*>(argument);
    while (!work->release.load()) {
        Sleep(1);
    }
    work->argumentSeen = 42;  // read by the test only after CloseThread
    work->value.store(1);
    return 0;
}

TEST(Threads, StartRunsWithItsArgumentAndCloseThreadWaitsForTheEnd)
{
    testbackend::Reset();
    Work work;
    uint32_t id = 0;
    ThreadHandle thread = CreateThread(nullptr, 0, Worker, &work, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // Asked while the worker is held in its loop, so the handle names a running thread.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    // Granted or refused by the system, the thread runs on either way.
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(SetThreadPriority(thread, 3)) << "a priority the layer does not offer";
    // The worker cannot have passed its loop yet, so 0 is certain here and not a matter of timing.
    EXPECT_EQ(work.value.load(), 0);
    // Must come before CloseThread, which waits for the worker: the other way round, neither would
    // finish.
    work.release.store(true);
    EXPECT_TRUE(CloseThread(thread));
    EXPECT_EQ(work.value.load(), 1);
    EXPECT_EQ(work.argumentSeen, 42);
    const auto& log = testbackend::CallLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "CreateThread");
    EXPECT_EQ(log.back(), "CloseThread");
}

TEST(Threads, ThreadIdsDifferAndAFailedCreationRunsNothing)
{
    testbackend::Reset();
    Work one;
    Work two;
    // Both gates open beforehand, so the workers end by themselves and CloseThread returns.
    one.release.store(true);
    two.release.store(true);
    uint32_t first = 0;
    uint32_t second = 0;
    ThreadHandle a = CreateThread(nullptr, 0, Worker, &one, 0, &first);
    ThreadHandle b = CreateThread(nullptr, 0, Worker, &two, 0, &second);
    EXPECT_NE(first, second);
    CloseThread(a);
    CloseThread(b);

    Work idle;
    idle.release.store(true);
    // With 0 the very next creation fails.
    testbackend::FailAfter(Op::CreateThread, 0);
    EXPECT_EQ(CreateThread(nullptr, 0, Worker, &idle, 0, nullptr), nullptr);
    EXPECT_EQ(idle.value.load(), 0);
    EXPECT_FALSE(CloseThread(nullptr));
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_TIME_CRITICAL));
}

}  // namespace
