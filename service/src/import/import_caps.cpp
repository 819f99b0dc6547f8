/*
 * Bounds the statement files a budget stores, by refusing an upload that would not fit and by
 * deleting files past their 90 days.
 */
#include "import/import_caps.h"

#include <ctime>

#include "http/http_error.h"
#include "store/ledger/imports_store.h"

namespace tarvel {

void check_room_for_file(Db& db, const std::string& budget_id, std::size_t size) {
  const StoredFiles kept = stored_files_of(db, budget_id);
  // With 199 files kept there is room for one more; with 200 there is none. Bytes may reach the
  // limit exactly.
  if (kept.count >= kMaxStoredFiles ||
      kept.bytes + static_cast<std::int64_t>(size) > kMaxStoredBytes) {
    throw HttpError(409,
                    "This budget keeps as many statement files as it may (" +
                        std::to_string(kMaxStoredFiles) + " files or " +
                        std::to_string(kMaxStoredBytes >> 20) +
                        " MiB). Each file is deleted 90 days after it was uploaded, which makes "
                        "room again.");
  }
}

std::int64_t delete_expired_statement_files(Db& db) {
  constexpr std::time_t kKeep = std::time_t{90} * 86400;
  const std::time_t cutoff = std::time(nullptr) - kKeep;
  std::tm utc{};
  gmtime_r(&cutoff, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // Declared before the transaction, so the lock is released only after the transaction has ended.
  auto lock = db.lock();
  Transaction tx(db);
  const std::int64_t deleted = delete_files_before(db, text);
  tx.commit();
  return deleted;
}

}  // namespace tarvel
