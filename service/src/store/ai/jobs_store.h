// The AI's job queue as stored: jobs wait, run and finish in the jobs table, so that a job cut
// short by a stop is found again at the next start.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

// The kind of job that looks at a batch of new transactions.
inline constexpr const char* kNewTransactionsJob = "new_transactions";

struct JobRecord {
  std::string id;
  std::string budget_id;
  std::string kind;
  std::string status;  // queued, running, done, failed
  nlohmann::json payload = nlohmann::json::object();
  std::int64_t attempts = 0;
  std::string created_at;
  std::string error;
  // How many of the job's transactions are looked at and committed.
  std::int64_t progress = 0;
  // A job put back after a fault is not tried before this timestamp ("" at once).
  std::string run_after;
  // The worker that last claimed it and until when (a timestamp), on a shared database.
  std::string claimed_by;
  std::string lease_until;
};

// Queues a job; none is queued while no job worker runs in this process (a service started
// without the AI). Call inside the transaction of the write it follows, so that the job exists
// exactly when that write does. Wakes the worker once the write is committed. Answers the job's
// id, or "" when none was queued.
std::string enqueue_job(Db& db, const std::string& budget_id, const std::string& kind,
                        const nlohmann::json& payload);
// Queues a look at newly stored transactions (none when the list is empty).
void enqueue_new_transactions(Db& db, const std::string& budget_id,
                              const std::vector<std::string>& transaction_ids);

// Jobs left running by a process that stopped go back to the queue; answers how many. On a
// database that several processes share, a running job may be another's, so none is touched
// there: a stopped process's job is claimed again once its lease has run out.
std::int64_t requeue_interrupted_jobs(Db& db);
// Claims the job for `worker` until `lease_until` (a timestamp), inside the transaction of the
// batch about to run, and answers its state then (without its payload). None when the job is
// no longer queued or running, another process is running a batch of it, or another worker's
// lease on it lasts past `now`. A job taken over from another worker counts a new start. On
// SQLite, which one process has to itself, nothing is written and the job is simply read.
std::optional<JobRecord> claim_job(Db& db, const std::string& id, const std::string& worker,
                                   const std::string& now, const std::string& lease_until);
// Takes the oldest queued job: marks it running and counts the start. Call in a transaction.
std::optional<JobRecord> claim_next_job(Db& db);
std::optional<JobRecord> find_job(Db& db, const std::string& id);
// The job without its payload (which may list many thousand transactions).
std::optional<JobRecord> find_job_state(Db& db, const std::string& id);
// For each budget with a job queued or running that may run at `now` (a timestamp), its oldest
// such job, oldest first; without payloads. A budget whose oldest job another worker than
// `worker` holds a lease on past `now` is left out (its jobs run in order, by that worker).
std::vector<JobRecord> due_jobs_by_budget(Db& db, const std::string& now,
                                          const std::string& worker = "");
// A queued job starts: it is marked running and its start counted.
void start_job(Db& db, const std::string& id);
// How many of the job's transactions are done, kept with the batch that did them.
void save_job_progress(Db& db, const std::string& id, std::int64_t progress);
// The job goes back to the queue, not to be tried before `run_after`, with why.
void retry_job_later(Db& db, const std::string& id, const std::string& run_after,
                     const std::string& error);
void finish_job(Db& db, const std::string& id, const std::string& status,
                const std::string& error = "");

// Whether the budget has a job queued or running.
bool budget_working(Db& db, const std::string& budget_id);
// Every job of the budget, oldest first.
std::vector<JobRecord> jobs_of(Db& db, const std::string& budget_id);
// The budget's queued and running jobs, oldest first.
std::vector<JobRecord> active_jobs_of(Db& db, const std::string& budget_id);

// The job workers of this process come and go with their services.
void job_worker_started();
void job_worker_stopped();
bool job_worker_present();

// A process-wide signal to the job worker that a job may be waiting: bumped by enqueue_job,
// waited on by the worker (which also looks every so often, in case a wake-up is missed).
std::uint64_t job_signal_value();
void raise_job_signal();
// Waits until the signal moves past `seen` or the time runs out; answers the current value.
std::uint64_t wait_job_signal(std::uint64_t seen, int milliseconds);

}  // namespace tarvel::store
