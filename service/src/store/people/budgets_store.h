// Budgets as stored: their members, state and settings, and the budget-wide counts and lists
// that people see (changes waiting, jobs, the plan's items).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tarvel::store {

void insert_budget(Db& db, const std::string& id, const std::string& name, bool personal,
                   const std::string& created_at);
void insert_member(Db& db, const std::string& budget_id, const std::string& user_id,
                   const std::string& role, const std::string& joined_at);
// Adds a member, or changes the role of one already there.
void put_member(Db& db, const std::string& budget_id, const std::string& user_id,
                const std::string& role, const std::string& joined_at);

// The personal budget the user owns, when there is one.
std::optional<std::string> personal_budget_of(Db& db, const std::string& user_id);
bool budget_exists(Db& db, const std::string& budget_id);
// Whether the budget is personal; nothing when there is no such budget.
std::optional<bool> budget_is_personal(Db& db, const std::string& budget_id);

struct Membership {
  std::string role;
  bool personal = false;
};
std::optional<Membership> membership(Db& db, const std::string& budget_id,
                                     const std::string& user_id);

struct BudgetSummaryRow {
  std::string id;
  std::string name;
  bool personal = false;
};
// The user's budgets: the personal one first, then households in the order they were joined.
std::vector<BudgetSummaryRow> budgets_of_user(Db& db, const std::string& user_id);

// The household budgets the user belongs to, in any role.
std::int64_t household_count(Db& db, const std::string& user_id);
// The budget's categories, archived ones included.
std::int64_t category_count(Db& db, const std::string& budget_id);

struct BudgetSettingsRow {
  bool ai_auto = true;
  double ai_threshold = 0.8;
  bool replan = true;
  bool summaries = true;
  std::int64_t unexpected_pence = 0;
  std::int64_t late_days = 0;
  int month_start = 1;
};

struct BudgetRow {
  std::string name;
  bool personal = false;
  bool terms = false;
  bool set_up = false;
  BudgetSettingsRow settings;
};
std::optional<BudgetRow> budget_by_id(Db& db, const std::string& budget_id);

void accept_terms(Db& db, const std::string& budget_id);
void mark_set_up(Db& db, const std::string& budget_id, int month_start);

// The settings to change; absent ones stay as they are.
struct SettingsChange {
  std::optional<bool> ai_auto;
  std::optional<bool> replan;
  std::optional<bool> summaries;
  std::optional<double> ai_threshold;
  std::optional<std::int64_t> unexpected_pence;
  std::optional<std::int64_t> late_days;
  std::optional<int> month_start;
};
void update_settings(Db& db, const std::string& budget_id, const SettingsChange& change);

struct MemberRow {
  std::string user_id;
  std::string name;
  std::string email;
  std::string role;
};
// Owners first, then admins, then members; each in the order they joined.
std::vector<MemberRow> members_of(Db& db, const std::string& budget_id);

// Changes that wait in Review.
std::int64_t proposed_change_count(Db& db, const std::string& budget_id);

struct JobRow {
  std::string kind;
  std::string status;
};
// Jobs queued or running, oldest first.
std::vector<JobRow> active_jobs(Db& db, const std::string& budget_id);

struct PlannedRow {
  std::string id;
  std::string name;
  std::int64_t amount = 0;
  bool active = true;
  std::string created_by;
  std::string schedule;  // JSON text
  std::optional<std::string> category_id;
  std::optional<std::string> account_id;
  std::string match_text;
  double tolerance_pct = 0;
};
std::vector<PlannedRow> planned_items_of(Db& db, const std::string& budget_id);

// The starter set's groups and categories, added at set-up.
void add_starter_group(Db& db, const std::string& id, const std::string& budget_id,
                       const std::string& name, int position);
struct StarterCategoryRow {
  std::string id;
  std::string budget_id;
  std::string group_id;
  std::string name;
  std::string kind;
  bool flexible = false;
  bool is_protected = false;
  int priority = 100;
  int position = 0;
};
void add_starter_category(Db& db, const StarterCategoryRow& category);

}  // namespace tarvel::store
