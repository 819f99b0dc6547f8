/*
 * Turns a membership change into an already applied change-log record, and finds the name that
 * such entries give a person.
 */
#include "people/people_log.h"

#include "store/change_log.h"
#include "store/people/people_store.h"

namespace tarvel {

void log_people_change(Db& db, const std::string& budget_id, const std::string& user_id,
                       const std::string& summary) {
  ChangeRecord change;
  change.budget_id = budget_id;
  change.kind = kPeopleKind;
  change.status = "applied";
  change.actor = "people";
  change.target = "member";
  change.target_id = user_id;
  change.data = {{"summary", summary}};
  record_change(db, change);
}

std::string person_name(Db& db, const std::string& user_id) {
  auto who = store::user_by_id(db, user_id);
  // An unknown id still gets a usable word, so a summary can always be written.
  if (!who) return "Someone";
  return who->name.empty() ? who->email : who->name;
}

}  // namespace tarvel
