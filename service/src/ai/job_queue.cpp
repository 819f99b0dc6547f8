#include "ai/job_queue.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>

#include "base/crypto.h"
#include "base/dates.h"
#include "http/connection/turns.h"
#include "store/ai/jobs_store.h"

namespace tarvel::ai {

namespace {

struct Step {
  std::string name;
  int order;
  JobStep run;
};

std::mutex& steps_mutex() {
  static std::mutex m;
  return m;
}

std::vector<Step>& steps() {
  static std::vector<Step> all;
  return all;
}

// How long the worker sleeps when it saw nothing to do, in case a wake-up was missed (and so
// how soon a job put back to wait is seen again).
constexpr int kIdleLookMs = 1000;
// Tries of a job whose step fails (not the database): the wait grows with each.
constexpr std::int64_t kMostAttempts = 3;
constexpr int kStepRetryMs = 1000;
// The wait after a fault of the database (a full disk) doubles from a second up to a minute.
constexpr int kFirstFaultWaitMs = 1000;
constexpr int kLongestFaultWaitMs = 60000;
constexpr const char* kDiskFullError = "The disk is full; the AI will try again.";

int fault_wait_ms(int faults) {
  int wait = kFirstFaultWaitMs;
  for (int i = 1; i < faults && wait < kLongestFaultWaitMs; ++i) wait *= 2;
  return std::min(wait, kLongestFaultWaitMs);
}

std::string timestamp_after_ms(int ms) {
  const std::time_t at = std::time(nullptr) + (ms + 999) / 1000;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

std::vector<std::string> batch_ids(const store::JobRecord& job) {
  std::vector<std::string> ids;
  for (const auto& id : job.payload.value("transactions", nlohmann::json::array())) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

// Runs a step after the categorising in a savepoint of its own: when it fails, only its own
// writes are taken back, and the categories before it stand. Answers what went wrong, if
// anything.
std::optional<std::string> run_later_step(Db& db, const Step& step, JobBatch& batch) {
  db.exec_fixed("SAVEPOINT later_step");
  try {
    step.run(batch);
    db.exec_fixed("RELEASE later_step");
    return std::nullopt;
  } catch (const DbFull&) {
    // Not the step's fault: the whole batch waits and is tried again.
    db.exec_fixed("ROLLBACK TO later_step");
    db.exec_fixed("RELEASE later_step");
    throw;
  } catch (const std::exception& e) {
    db.exec_fixed("ROLLBACK TO later_step");
    db.exec_fixed("RELEASE later_step");
    std::cerr << "AI job step " << step.name << " failed: " << e.what() << std::endl;
    return step.name + ": " + e.what();
  }
}

// Runs the job's next batch of transactions and records how far it got (done, after the last
// batch), in one database transaction that also claims the job for `worker` a while longer.
// The caller holds the writer's turn. False, with nothing done, when the job has ended or is
// another process's to run.
bool run_one_batch(Db& db, const std::string& job_id, const std::string& worker,
                   const std::vector<std::string>& ids, const std::vector<Step>& to_run) {
  Transaction tx(db);
  auto claimed =
      store::claim_job(db, job_id, worker, now_timestamp(), timestamp_after(kJobLeaseSeconds));
  if (!claimed || (claimed->status != "queued" && claimed->status != "running")) return false;
  const store::JobRecord& job = *claimed;
  const auto from =
      std::min(static_cast<std::size_t>(std::max<std::int64_t>(job.progress, 0)), ids.size());
  const auto to = std::min(ids.size(), from + kJobBatchRows);
  const std::vector<std::string> slice(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                       ids.begin() + static_cast<std::ptrdiff_t>(to));
  if (job.status == "queued") store::start_job(db, job.id);
  JobBatch batch{db, job.budget_id, slice, to == ids.size()};
  std::string trouble;
  if (job.kind == store::kNewTransactionsJob) {
    for (const auto& step : to_run) {
      if (step.order < kLaterSteps) {
        step.run(batch);
      } else if (auto failed = run_later_step(db, step, batch)) {
        trouble += (trouble.empty() ? "" : "; ") + *failed;
      }
    }
  }
  store::save_job_progress(db, job.id, static_cast<std::int64_t>(to));
  if (batch.last) store::finish_job(db, job.id, "done", trouble);
  tx.commit();
  return true;
}

std::vector<Step> current_steps() {
  std::lock_guard lock(steps_mutex());
  return steps();
}

}  // namespace

void register_step(const std::string& name, JobStep step, int order) {
  std::lock_guard lock(steps_mutex());
  auto& all = steps();
  all.erase(std::remove_if(all.begin(), all.end(), [&](const Step& s) { return s.name == name; }),
            all.end());
  all.push_back({name, order, std::move(step)});
  std::stable_sort(all.begin(), all.end(),
                   [](const Step& a, const Step& b) { return a.order < b.order; });
}

std::vector<std::string> step_names() {
  std::lock_guard lock(steps_mutex());
  std::vector<std::string> names;
  for (const auto& s : steps()) names.push_back(s.name);
  return names;
}

std::vector<RegisteredStep> registered_steps() {
  std::lock_guard lock(steps_mutex());
  std::vector<RegisteredStep> out;
  for (const auto& s : steps()) out.push_back({s.name, s.order, s.run});
  return out;
}

void run_job(Db& db, const std::string& job_id) {
  const std::vector<Step> to_run = current_steps();
  auto full = store::find_job(db, job_id);
  if (!full) return;
  const std::vector<std::string> ids = batch_ids(*full);
  const std::string worker = new_id("worker");
  for (;;) {
    try {
      if (!run_one_batch(db, job_id, worker, ids, to_run)) return;
    } catch (const std::exception& e) {
      Transaction tx(db);
      store::finish_job(db, job_id, "failed", e.what());
      tx.commit();
      return;
    }
  }
}

JobWorker::JobWorker(Db& db, Turns* write_turns)
    : db_(db), write_turns_(write_turns), id_(new_id("worker")) {
  {
    auto turn = db_.write();
    Transaction tx(db_);
    store::requeue_interrupted_jobs(db_);
    tx.commit();
  }
  store::job_worker_started();
  thread_ = std::thread([this] { loop(); });
}

JobWorker::~JobWorker() {
  stopping_ = true;
  store::raise_job_signal();
  thread_.join();
  store::job_worker_stopped();
}

void JobWorker::pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    store::wait_job_signal(store::job_signal_value(), static_cast<int>(left.count()) + 1);
  }
}

void JobWorker::loop() {
  while (!stopping_) {
    std::uint64_t seen = store::job_signal_value();
    bool ran = false;
    try {
      ran = run_next();
    } catch (const std::exception& e) {
      // Even choosing a job failed (the database is in trouble): wait before looking again.
      std::cerr << "AI job worker: " << e.what() << std::endl;
      ++faults_;
      pause(fault_wait_ms(faults_));
      continue;
    }
    if (!ran && !stopping_) store::wait_job_signal(seen, kIdleLookMs);
  }
}

bool JobWorker::run_next() {
  if (unreturned_) {
    // The job whose batch failed could not be put back then: put it back now, or wait more.
    const auto [id, error] = *unreturned_;
    bool returned = false;
    {
      auto turn = db_.write();
      try {
        Transaction tx(db_);
        store::retry_job_later(db_, id, timestamp_after_ms(fault_wait_ms(faults_)), error);
        tx.commit();
        returned = true;
      } catch (const DbError&) {  // NOLINT(bugprone-empty-catch): waited for below
      }
    }
    if (returned) {
      unreturned_.reset();
    } else {
      ++faults_;
      pause(fault_wait_ms(faults_));
    }
    return true;
  }
  std::vector<store::JobRecord> due;
  {
    // Choosing reads a snapshot, so it waits for no writer.
    auto turn = db_.read();
    due = store::due_jobs_by_budget(turn.db(), now_timestamp(), id_);
  }
  // The budget served longest ago goes next; among those never served, the oldest job. A job
  // another process is running is passed by for the next.
  std::stable_sort(due.begin(), due.end(), [&](const auto& a, const auto& b) {
    return served_[a.budget_id] < served_[b.budget_id];
  });
  for (const auto& job : due) {
    if (stopping_) return false;
    const Outcome outcome = run_batch(job);
    if (outcome == Outcome::kNotOurs) continue;
    served_[job.budget_id] = ++batches_;
    return true;
  }
  return false;
}

JobWorker::Outcome JobWorker::run_batch(const store::JobRecord& head) {
  const std::vector<Step> to_run = current_steps();
  std::optional<Turn> in_line;
  if (write_turns_) in_line.emplace(*write_turns_);
  auto turn = db_.write();
  std::optional<store::JobRecord> job;
  try {
    job = store::find_job_state(db_, head.id);
    if (!job || (job->status != "queued" && job->status != "running")) return Outcome::kNotOurs;
    if (ids_of_ != job->id) {
      // Read once while the worker stays with the job (its batches follow one another unless
      // another budget has work).
      auto full = store::find_job(db_, head.id);
      ids_ = full ? batch_ids(*full) : std::vector<std::string>{};
      ids_of_ = job->id;
    }
    if (!run_one_batch(db_, job->id, id_, ids_, to_run)) return Outcome::kNotOurs;
    faults_ = 0;
    return Outcome::kRan;
  } catch (const DbConflict& e) {
    // Another process's write met this batch's: nothing of it was kept, and the job is still
    // this worker's to run, so it is simply run again.
    std::cerr << "AI job " << head.id << " is run again: " << e.what() << std::endl;
    return Outcome::kRan;
  } catch (const DbFull&) {
    // Nothing of the batch was kept. A full disk passes: wait, then try again.
    put_back(job ? *job : head, kDiskFullError, true);
  } catch (const DbError& e) {
    put_back(job ? *job : head, e.what(), true);
  } catch (const std::exception& e) {
    put_back(job ? *job : head, e.what(), false);
  }
  return Outcome::kFailed;
}

void JobWorker::put_back(const store::JobRecord& job, const std::string& error, bool disk) {
  std::cerr << "AI job " << job.id << " failed: " << error << std::endl;
  const std::int64_t attempts = job.attempts + (job.status == "queued" ? 1 : 0);
  try {
    Transaction tx(db_);
    if (disk) {
      ++faults_;
      store::retry_job_later(db_, job.id, timestamp_after_ms(fault_wait_ms(faults_)), error);
    } else {
      // The try counts (its start was undone with the batch).
      if (job.status == "queued") store::start_job(db_, job.id);
      if (attempts < kMostAttempts) {
        store::retry_job_later(
            db_, job.id, timestamp_after_ms(kStepRetryMs * static_cast<int>(attempts)), error);
      } else {
        store::finish_job(db_, job.id, "failed", error);
      }
    }
    tx.commit();
  } catch (const DbError&) {
    // Not even that could be written: the worker keeps it and tries again after a wait.
    if (!disk) ++faults_;
    unreturned_ = {job.id, error};
  }
  ids_of_.clear();
}

bool worker_running() { return store::job_worker_present(); }

}  // namespace tarvel::ai
