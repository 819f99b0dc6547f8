// The AI's persistent job queue: one worker thread off the request threads takes the queued
// jobs and runs each job's steps in order.
//
// A job looks at one list of new transactions (queued by store::enqueue_new_transactions in
// the transaction that stored them). Its steps run on the writer in batches of transactions:
// each batch in ONE database transaction that also records how far the job got, so a job cut
// short by a stop (even kill -9) keeps its finished batches and, at the next start, goes on
// from the first batch it had not committed. Between batches the writer's turn goes back to the
// line of waiting requests, and the worker moves on to the budget it served longest ago, so one
// big statement neither holds the other writes nor the other budgets' jobs.
// Steps must still be idempotent (skip transactions that already have a change of their kind).
//
// A full disk (or another fault of the database) is a reason to wait: the job goes back to the
// queue and is tried again later, the wait doubling up to a minute. A step that fails otherwise
// is tried again a few times, then the job is marked failed with the message.
//
// Adding a step: register it once at start-up, before the worker starts (the AI's install()
// does so for the steps of this service):
//
//   ai::register_step("transfers", [](ai::JobBatch& batch) { /* read and write batch.db */ });
//
// The order argument places it: kRulesStep, kModelStep, kMatchStep, then kLaterSteps (the
// default; steps with equal order run in the order they were registered). A step before
// kLaterSteps that throws fails its batch (nothing of the batch is kept; the job is tried again,
// and at last marked failed). A later step (the detectors) runs in a savepoint of its own: when
// it throws, only its own writes are taken back, the job is still done and its error names the
// step, so one detector's fault never costs the budget its categories. A full disk is not a
// step's fault: the whole batch waits and is tried again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/ai/jobs_store.h"
#include "store/db.h"

namespace tarvel {
class Turns;
}

namespace tarvel::ai {

// One job's batch, as its steps see it.
struct JobBatch {
  Db& db;  // the writer, inside the job's database transaction
  const std::string& budget_id;
  // One batch of the job's new transactions, in stored order.
  const std::vector<std::string>& transaction_ids;
  // The job's last batch: work that looks at the budget as a whole (not at each new
  // transaction) is done once, here.
  bool last = true;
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
// The registered steps in the order they run, each with its order (benchmarks register each
// again, wrapped, to time it).
struct RegisteredStep {
  std::string name;
  int order;
  JobStep run;
};
std::vector<RegisteredStep> registered_steps();

// How many transactions one batch of a job looks at.
inline constexpr std::size_t kJobBatchRows = 500;
// How long a worker's claim on a job lasts after each batch it commits. On a database that
// several processes share, a job whose worker stopped is run by another once this has passed.
inline constexpr int kJobLeaseSeconds = 60;

// Runs all that is left of one job, batch after batch, with no retries (benchmarks and tools).
// The caller holds the writer's turn.
void run_job(Db& db, const std::string& job_id);

class JobWorker {
 public:
  // Puts jobs interrupted by a stop back in the queue and starts the worker thread. With
  // `write_turns`, each batch waits in that line with the requests that write.
  explicit JobWorker(Db& db, Turns* write_turns = nullptr);
  // Stops after the batch under way, if any (its work is committed or not begun).
  ~JobWorker();
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

 private:
  void loop();
  // Runs one batch of the due job of the budget served longest ago, if any; answers whether
  // there was one.
  bool run_next();
  enum class Outcome {
    kRan,      // a batch ran (committed, or refused for a conflict and to be run again)
    kNotOurs,  // the job has ended, or another process is running it
    kFailed,   // the batch failed and the job was put back
  };
  // Runs the next batch of the job.
  Outcome run_batch(const store::JobRecord& job);
  // After a batch failed: the job goes back to the queue (to wait, or to fail for good).
  void put_back(const store::JobRecord& job, const std::string& error, bool disk);
  // Waits up to `ms` unless stopped.
  void pause(int ms);

  Db& db_;
  Turns* write_turns_;
  // This worker's name in the jobs it claims, unique to it among every process's workers.
  const std::string id_;
  std::atomic<bool> stopping_{false};
  // Budgets in the order they were last served (a count that grows with each batch).
  std::map<std::string, std::uint64_t> served_;
  std::uint64_t batches_ = 0;
  // The transactions of the job looked at last, read from its payload once.
  std::string ids_of_;
  std::vector<std::string> ids_;
  // Consecutive faults of the database: the wait before the next try doubles with each.
  int faults_ = 0;
  // A job that could not even be put back (the disk was full); tried again after a wait.
  std::optional<std::pair<std::string, std::string>> unreturned_;
  std::thread thread_;
};

// Whether a job worker runs in this process.
bool worker_running();

}  // namespace tarvel::ai
