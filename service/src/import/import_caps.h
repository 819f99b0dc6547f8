// How much a budget may keep of the statements uploaded to it: their files are kept until they
// are deleted 90 days after upload, so without a bound any member could fill the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/db.h"

namespace tarvel {

inline constexpr std::int64_t kMaxStoredFiles = 200;
inline constexpr std::int64_t kMaxStoredBytes = std::int64_t{100} << 20;

// Throws an HttpError (409) with a message for the user when the budget keeps too many files,
// or too many bytes of them, to store one more of `size` bytes.
void check_room_for_file(Db& db, const std::string& budget_id, std::size_t size);

// Deletes every budget's statement files uploaded more than 90 days ago (their imports and
// transactions stay); answers how many. Takes the writer's lock and a transaction of its own.
std::int64_t delete_expired_statement_files(Db& db);

}  // namespace tarvel
