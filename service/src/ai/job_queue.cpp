#include "ai/job_queue.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>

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

// How long the worker sleeps when it saw nothing to do, in case a wake-up was missed.
constexpr int kIdleLookMs = 1000;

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
  } catch (const std::exception& e) {
    db.exec_fixed("ROLLBACK TO later_step");
    db.exec_fixed("RELEASE later_step");
    std::cerr << "AI job step " << step.name << " failed: " << e.what() << std::endl;
    return step.name + ": " + e.what();
  }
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

void run_job(Db& db, const std::string& job_id) {
  auto job = store::find_job(db, job_id);
  if (!job) return;
  std::vector<Step> to_run;
  {
    std::lock_guard lock(steps_mutex());
    to_run = steps();
  }
  std::vector<std::string> ids = batch_ids(*job);
  try {
    Transaction tx(db);
    JobBatch batch{db, job->budget_id, ids};
    std::string trouble;
    if (job->kind == store::kNewTransactionsJob) {
      for (const auto& step : to_run) {
        if (step.order < kLaterSteps) {
          step.run(batch);
        } else if (auto failed = run_later_step(db, step, batch)) {
          trouble += (trouble.empty() ? "" : "; ") + *failed;
        }
      }
    }
    store::finish_job(db, job->id, "done", trouble);
    tx.commit();
  } catch (const std::exception& e) {
    // Nothing of the steps was kept; the job is not tried again.
    std::cerr << "AI job " << job->id << " failed: " << e.what() << std::endl;
    Transaction tx(db);
    store::finish_job(db, job->id, "failed", e.what());
    tx.commit();
  }
}

JobWorker::JobWorker(Db& db) : db_(db) {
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

void JobWorker::loop() {
  while (!stopping_) {
    std::uint64_t seen = store::job_signal_value();
    bool ran = false;
    try {
      ran = run_next();
    } catch (const std::exception& e) {
      std::cerr << "AI job worker: " << e.what() << std::endl;
    }
    if (!ran && !stopping_) store::wait_job_signal(seen, kIdleLookMs);
  }
}

bool JobWorker::run_next() {
  auto turn = db_.write();
  std::optional<store::JobRecord> job;
  {
    Transaction tx(db_);
    job = store::claim_next_job(db_);
    tx.commit();
  }
  if (!job) return false;
  run_job(db_, job->id);
  return true;
}

bool worker_running() { return store::job_worker_present(); }

}  // namespace tarvel::ai
