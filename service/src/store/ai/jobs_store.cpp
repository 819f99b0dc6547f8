/*
 * Moves the AI's jobs through the jobs table: enqueue_job inserts a queued row, due_jobs_by_budget
 * or claim_next_job picks one, start_job marks it running, and finish_job or retry_job_later ends
 * the round. None of these functions opens a transaction, so the caller decides which writes
 * commit together. Leases come into play in claim_job on a database that processes share; on
 * SQLite it only reads. Beside the table stand two values of the process: a count of workers,
 * without which nothing is queued, and a counter that wakes a waiting worker.
 */
#include "store/ai/jobs_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/crypto.h"
#include "base/dates.h"

namespace tarvel::store {

namespace {

using nlohmann::json;

// read_job takes these by position, so a column added or moved here must move in the list below
// and in read_job too.
constexpr const char* kJobColumns =
    "id, budget_id, kind, status, payload, attempts, created_at, error, progress, run_after, "
    "claimed_by, lease_until";
// The same without the payload (which may list many thousand transactions).
constexpr const char* kJobStateColumns =
    "id, budget_id, kind, status, '{}', attempts, created_at, error, progress, run_after, "
    "claimed_by, lease_until";

// Serves both column lists: the '{}' that stands in for the payload parses to an empty object.
JobRecord read_job(const Statement& row) {
  JobRecord j;
  j.id = row.text(0);
  j.budget_id = row.text(1);
  j.kind = row.text(2);
  j.status = row.text(3);
  // With exceptions off, text that is not JSON gives a discarded value, which is no object, so a
  // damaged payload becomes {} and the job can still be read and finished.
  json payload = json::parse(row.text(4), nullptr, false);
  j.payload = payload.is_object() ? std::move(payload) : json::object();
  j.attempts = row.integer(5);
  j.created_at = row.text(6);
  j.error = row.text(7);
  j.progress = row.integer(8);
  j.run_after = row.text(9);
  j.claimed_by = row.text(10);
  j.lease_until = row.text(11);
  return j;
}

// A counter rather than a flag: a waiter compares it with the value it saw before, so no one has
// to reset it and several waiters can each notice the same raise.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t value = 0;
};

Signal& signal() {
  static Signal s;
  return s;
}

std::atomic<int> job_workers{0};

}  // namespace

void job_worker_started() { ++job_workers; }
void job_worker_stopped() { --job_workers; }
bool job_worker_present() { return job_workers > 0; }

// The id is made here, so it can be returned without reading the row back.
std::string enqueue_job(Db& db, const std::string& budget_id, const std::string& kind,
                        const json& payload) {
  // A row queued with no worker to take it would keep budget_working true for as long as it lay
  // there.
  if (!job_worker_present()) return "";
  std::string id = new_id("job");
  db.prepare(
        "INSERT INTO jobs (id, budget_id, kind, status, payload, created_at) "
        "VALUES (?, ?, ?, 'queued', ?, ?)")
      .bind(1, id)
      .bind(2, budget_id)
      .bind(3, kind)
      .bind(4, payload.dump())
      .bind(5, now_timestamp())
      .run();
  // The worker takes jobs under the writer's lock, which this write holds until it commits,
  // so an early wake-up only makes it wait for the commit.
  raise_job_signal();
  return id;
}

void enqueue_new_transactions(Db& db, const std::string& budget_id,
                              const std::vector<std::string>& transaction_ids) {
  if (transaction_ids.empty()) return;
  enqueue_job(db, budget_id, kNewTransactionsJob, json{{"transactions", transaction_ids}});
}

std::int64_t requeue_interrupted_jobs(Db& db) {
  if (db.engine() == DbEngine::kPostgresql) return 0;
  // Only the status goes back: progress stays, so finished batches remain counted, and attempts
  // stays, so the next start_job adds one to it.
  db.prepare("UPDATE jobs SET status = 'queued' WHERE status = 'running'").run();
  return db.changes();
}

std::optional<JobRecord> claim_job(Db& db, const std::string& id, const std::string& worker,
                                   const std::string& now, const std::string& lease_until) {
  if (db.engine() == DbEngine::kSqlite) return find_job_state(db, id);
  // The row stays locked until the batch commits: a second process looking at the job then
  // passes it by rather than wait for it and run the same batch again.
  auto stmt = db.prepare(std::string("SELECT ") + kJobStateColumns +
                         " FROM jobs WHERE id = ? AND status IN ('queued', 'running') "
                         "FOR UPDATE SKIP LOCKED");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  JobRecord job = read_job(stmt);
  // An empty claimed_by is a first claim, and the same worker claiming again simply renews its
  // lease; neither counts as a takeover.
  const bool taken_over = !job.claimed_by.empty() && job.claimed_by != worker;
  // Timestamps are compared as text, which works only while they share one format that sorts by
  // time. A lease ending exactly at `now` has run out.
  if (taken_over && job.lease_until > now) return std::nullopt;
  // A job taken from a worker that stopped counts a new start, as one put back at a start does.
  const bool restart = taken_over && job.status == "running";
  // A running job with 2 attempts taken over from another worker goes to 3. A queued one taken
  // over adds 0 here, because start_job counts it when it starts.
  db.prepare(
        "UPDATE jobs SET claimed_by = ?, lease_until = ?, attempts = attempts + ? WHERE id = ?")
      .bind(1, worker)
      .bind(2, lease_until)
      .bind(3, restart ? 1 : 0)
      .bind(4, id)
      .run();
  // The row was read before the update, so the record is brought level with it by hand.
  job.claimed_by = worker;
  job.lease_until = lease_until;
  if (restart) job.attempts += 1;
  return job;
}

std::optional<JobRecord> claim_next_job(Db& db) {
  auto next = db.prepare(std::string("SELECT ") + kJobColumns +
                         " FROM jobs WHERE status = 'queued' ORDER BY created_at, rowid LIMIT 1");
  if (!next.step()) return std::nullopt;
  JobRecord job = read_job(next);
  db.prepare("UPDATE jobs SET status = 'running', attempts = attempts + 1 WHERE id = ?")
      .bind(1, job.id)
      .run();
  job.status = "running";
  job.attempts += 1;
  return job;
}

std::optional<JobRecord> find_job(Db& db, const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id = ?");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return read_job(stmt);
}

std::optional<JobRecord> find_job_state(Db& db, const std::string& id) {
  auto stmt = db.prepare(std::string("SELECT ") + kJobStateColumns + " FROM jobs WHERE id = ?");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return read_job(stmt);
}

// An empty run_after sorts before any timestamp, so a job that was never put back is due at once.
std::vector<JobRecord> due_jobs_by_budget(Db& db, const std::string& now,
                                          const std::string& worker) {
  auto stmt = db.prepare(std::string("SELECT ") + kJobStateColumns +
                         " FROM jobs WHERE status IN ('queued', 'running') AND run_after <= ? "
                         "ORDER BY created_at, rowid");
  stmt.bind(1, now);
  std::vector<JobRecord> out;
  std::set<std::string> seen;
  while (stmt.step()) {
    JobRecord job = read_job(stmt);
    // Rows come oldest first, so the first of a budget stands for it. The budget is noted before
    // the lease is looked at: if its oldest due job is leased to another worker, its second job is
    // not offered instead, which keeps the jobs in order.
    if (!seen.insert(job.budget_id).second) continue;
    const bool leased_to_another =
        !job.claimed_by.empty() && job.claimed_by != worker && job.lease_until > now;
    if (!leased_to_another) out.push_back(std::move(job));
  }
  return out;
}

// The status condition makes this do nothing for a job already running, so a takeover that
// claim_job has counted is not counted twice.
void start_job(Db& db, const std::string& id) {
  db.prepare(
        "UPDATE jobs SET status = 'running', attempts = attempts + 1 "
        "WHERE id = ? AND status = 'queued'")
      .bind(1, id)
      .run();
}

void save_job_progress(Db& db, const std::string& id, std::int64_t progress) {
  db.prepare("UPDATE jobs SET progress = ? WHERE id = ?").bind(1, progress).bind(2, id).run();
}

// Progress and attempts are kept, so the next run can go on from the last committed batch and the
// caller can limit the number of tries.
void retry_job_later(Db& db, const std::string& id, const std::string& run_after,
                     const std::string& error) {
  db.prepare("UPDATE jobs SET status = 'queued', run_after = ?, error = ? WHERE id = ?")
      .bind(1, run_after)
      .bind(2, error)
      .bind(3, id)
      .run();
}

// The error is overwritten even when empty, so a job that succeeds after a retry does not keep the
// earlier fault's text.
void finish_job(Db& db, const std::string& id, const std::string& status,
                const std::string& error) {
  db.prepare("UPDATE jobs SET status = ?, error = ?, finished_at = ? WHERE id = ?")
      .bind(1, status)
      .bind(2, error)
      .bind(3, now_timestamp())
      .bind(4, id)
      .run();
}

bool budget_working(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(
      "SELECT 1 FROM jobs WHERE budget_id = ? AND status IN ('queued', 'running') LIMIT 1");
  stmt.bind(1, budget_id);
  return stmt.step();
}

std::vector<JobRecord> jobs_of(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kJobColumns +
                         " FROM jobs WHERE budget_id = ? ORDER BY created_at, rowid");
  stmt.bind(1, budget_id);
  std::vector<JobRecord> out;
  while (stmt.step()) out.push_back(read_job(stmt));
  return out;
}

std::vector<JobRecord> active_jobs_of(Db& db, const std::string& budget_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kJobColumns +
                         " FROM jobs WHERE budget_id = ? AND status IN ('queued', 'running') "
                         "ORDER BY created_at, rowid");
  stmt.bind(1, budget_id);
  std::vector<JobRecord> out;
  while (stmt.step()) out.push_back(read_job(stmt));
  return out;
}

std::uint64_t job_signal_value() {
  std::lock_guard lock(signal().mutex);
  return signal().value;
}

void raise_job_signal() {
  {
    // The lock ends with this block, before the notify, so a woken waiter does not run straight
    // into a mutex still held.
    std::lock_guard lock(signal().mutex);
    ++signal().value;
  }
  signal().changed.notify_all();
}

// Read job_signal_value before looking for jobs and pass that as `seen`. If it was 4 and a job
// raised it to 5 in between, the condition already holds and this returns 5 without sleeping. On a
// timeout the value returned equals `seen`.
std::uint64_t wait_job_signal(std::uint64_t seen, int milliseconds) {
  std::unique_lock lock(signal().mutex);
  signal().changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return signal().value != seen; });
  return signal().value;
}

}  // namespace tarvel::store
