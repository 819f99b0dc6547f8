// The AI's persistent job queue: one worker thread off the request threads takes the queued
// jobs one at a time and runs each job's steps in order.
//
// A job looks at one batch of new transactions (queued by store::enqueue_new_transactions in
// the transaction that stored them). Its steps run in their order on the writer, inside ONE
// database transaction that also marks the job done: a job cut short by a stop (even kill -9)
// leaves nothing behind, is queued again at the next start and runs again from the beginning.
// Steps must still be idempotent (skip transactions that already have a change of their kind).
//
// Adding a step: register it once at start-up, before the worker starts (the AI's install()
// does so for the steps of this service):
//
//   ai::register_step("transfers", [](ai::JobBatch& batch) { /* read and write batch.db */ });
//
// The order argument places it: kRulesStep, kModelStep, kMatchStep, then kLaterSteps (the
// default; steps with equal order run in the order they were registered). A step before
// kLaterSteps that throws fails the whole job (nothing of it is kept; the job is marked failed
// with the message). A later step (the detectors) runs in a savepoint of its own: when it throws
// only its own writes are taken back, the job is still done, and its error names the step, so
// one detector's fault never costs the budget its categories.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/db.h"

namespace tarvel::ai {

// One job's batch, as its steps see it.
struct JobBatch {
  Db& db;  // the writer, inside the job's database transaction
  const std::string& budget_id;
  const std::vector<std::string>& transaction_ids;  // the new transactions, in stored order
};
using JobStep = std::function<void(JobBatch&)>;

inline constexpr int kRulesStep = 100;  // categorising rules: they always win
inline constexpr int kModelStep = 200;  // the categorising model
inline constexpr int kMatchStep = 300;  // matching payments to the plan
inline constexpr int kLaterSteps = 1000;

// Registers (or, by the same name, replaces) a step.
void register_step(const std::string& name, JobStep step, int order = kLaterSteps);
// The registered steps' names in the order they run.
std::vector<std::string> step_names();

// Runs one job's steps and marks it done, in one database transaction; a job whose steps fail
// is marked failed. The caller holds the writer's turn.
void run_job(Db& db, const std::string& job_id);

class JobWorker {
 public:
  // Puts jobs interrupted by a stop back in the queue and starts the worker thread.
  explicit JobWorker(Db& db);
  ~JobWorker();
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

 private:
  void loop();
  // Runs the oldest queued job, if any; answers whether there was one.
  bool run_next();

  Db& db_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Whether a job worker runs in this process.
bool worker_running();

}  // namespace tarvel::ai
