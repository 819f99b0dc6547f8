/*
 * Streams a budget as lines of JSON: a header, one line for each row with its table's name, and a
 * closing record count. Rows are written as the store's callback delivers them, so the whole file
 * is never held here, and the budget row triggers both the header and the members.
 */
#include "budget_file/write_budget_file.h"

#include <nlohmann/json.hpp>

#include "base/dates.h"
#include "budget_file/budget_file_format.h"
#include "budget_file/file_values.h"
#include "store/budget_file/budget_rows.h"

namespace tarvel {

// Keys in the order written, so that a line reads as documented (the header starts with its
// format).
using OrderedJson = nlohmann::ordered_json;

bool write_budget_file(Db& db, const std::string& budget_id, std::ostream& out) {
  std::size_t records = 0;
  auto line = [&](const OrderedJson& record) {
    // Invalid UTF-8 in stored text is written replaced, never refused half way through.
    out << record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) << '\n';
  };
  bool found = store::for_each_budget_row(
      db, budget_id, [&](const store::BudgetTable& table, const std::vector<DbValue>& values) {
        // The header waits for the budget row, so a budget that isn't found gets no header.
        if (table.name == "budget") {
          line({{"format", kBudgetFileFormat},
                {"version", kBudgetFileVersion},
                {"exported_at", now_timestamp()},
                {"budget_id", budget_id}});
        }
        OrderedJson row = OrderedJson::object();
        for (std::size_t i = 0; i < values.size(); ++i) {
          // Values carry no names; they match the table's columns by position.
          row[table.columns[i].name] = file_value(table.columns[i], values[i]);
        }
        line({{"table", table.name}, {"row", std::move(row)}});
        ++records;
        if (table.name == "budget") {
          for (const auto& m : store::budget_file_members(db, budget_id)) {
            line({{"table", "members"},
                  {"row",
                   {{"email", m.email},
                    {"name", m.name},
                    {"role", m.role},
                    {"joined_at", m.joined_at}}}});
            ++records;
          }
        }
      });
  if (!found) return false;
  // The count takes in table rows and members but not the header or this line: one budget row, two
  // members and three other rows give 6.
  line({{"end", {{"records", records}}}});
  return true;
}

}  // namespace tarvel
