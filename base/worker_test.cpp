#include "base/worker.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace qtree {
namespace {

// A job held on a gate the test opens: it runs beside the test's thread, Poll gives nothing
// until it has ended, and then its result once.
TEST(WorkerTest, StartsAJobBesideAndCollectsItsResultOnce) {
  Worker<std::string> worker;
  EXPECT_FALSE(worker.Busy());
  EXPECT_EQ(worker.Poll(), std::nullopt);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<void> ran;
  worker.Start([opened, &ran] {
    ran.set_value();
    opened.wait();
    return std::string("written");
  });
  EXPECT_TRUE(worker.Busy());
  ran.get_future().wait();
  EXPECT_EQ(worker.Poll(), std::nullopt) << "the job waits at its gate";
  EXPECT_TRUE(worker.Busy());
  gate.set_value();
  EXPECT_EQ(worker.Wait(), std::optional<std::string>("written"));
  EXPECT_FALSE(worker.Busy());
  EXPECT_EQ(worker.Poll(), std::nullopt) << "a result is taken once";
  EXPECT_EQ(worker.Wait(), std::nullopt);
}

// Polled as the loop polls it, once a tick, the result comes once the job has ended; a second
// job may start after.
TEST(WorkerTest, PollGivesTheResultOnceTheJobHasEndedAndANewJobMayStart) {
  Worker<int> worker;
  for (int job = 1; job <= 3; ++job) {
    worker.Start([job] { return job * 10; });
    std::optional<int> result;
    while (!(result = worker.Poll())) ASSERT_TRUE(worker.Busy());
    EXPECT_EQ(*result, job * 10);
    EXPECT_FALSE(worker.Busy());
  }
}

// A worker going away with its job still running waits for it: the job's writes end first.
TEST(WorkerTest, DestroyedWhileRunningWaitsForTheJob) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  bool finished = false;
  {
    Worker<int> worker;
    worker.Start([opened, &finished] {
      opened.wait();
      finished = true;
      return 1;
    });
    gate.set_value();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qtree
