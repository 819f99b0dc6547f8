// Who joined, left or changed role in a household budget goes into the budget's change log,
// beside what the AI and the plan did, so every member can see it. These entries are records
// only: nothing approves or undoes them.
#pragma once

#include <string>

#include "store/db.h"

namespace tarvel {

inline constexpr const char* kPeopleKind = "people";

// Stores one entry about a person (`user_id`, may be empty) with its one-line summary. Call
// inside the transaction of the change it describes.
void log_people_change(Db& db, const std::string& budget_id, const std::string& user_id,
                       const std::string& summary);

// How entries name a person: their name, else their e-mail address.
std::string person_name(Db& db, const std::string& user_id);

}  // namespace tarvel
