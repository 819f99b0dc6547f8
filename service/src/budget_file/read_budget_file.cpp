/*
 * Rebuilds a budget from a header line, one record a line and a closing count. Lines hands out the
 * text within the limits and knows the line number for error messages. Each row's values are
 * converted for their columns, have their ids swapped through RecordIds, and go to the writer. All
 * of it happens in one transaction, committed only once the closing count has matched.
 */
#include "budget_file/read_budget_file.h"

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/dates.h"
#include "budget_file/file_values.h"
#include "budget_file/record_ids.h"
#include "store/budget_file/budget_rows.h"
#include "store/people/budgets_store.h"

namespace tarvel {

namespace {

using nlohmann::json;
using Kind = store::BudgetColumn::Kind;

// Reads the file line by line within the limits.
class Lines {
 public:
  Lines(std::istream& in, const BudgetFileLimits& limits) : in_(in), limits_(limits) {}

  // The next line without its newline; false at the end. A last line without its newline is
  // still a line: the closing count tells a file cut short.
  bool next(std::string& line) {
    line.clear();
    ++number_;
    char buffer[64 * 1024];
    while (true) {
      // A line longer than the buffer sets the fail bit with the buffer full; the loop then clears
      // it and appends the next piece.
      in_.getline(buffer, sizeof buffer);
      auto got = static_cast<std::size_t>(in_.gcount());
      const bool eof = in_.eof();
      const bool newline = !in_.fail() && !eof;  // the count includes the newline
      total_ += got;
      // For "ab" and its newline the count is 3, so 2 characters are kept.
      line.append(buffer, newline ? got - 1 : got);
      // Checked after each piece, so an endless line is stopped near the limit instead of being
      // gathered whole.
      if (total_ > limits_.max_bytes) fail("the file is larger than this service reads");
      if (line.size() > limits_.max_line) fail("a record is larger than this service reads");
      if (newline) break;
      if (eof) {
        // Nothing before the end means no more lines. A blank line inside the file still counts as
        // a line, and parse then refuses it.
        if (line.empty()) return false;
        break;
      }
      in_.clear();  // the buffer filled before the line's end
    }
    return true;
  }

  // As it never returns, callers can use an iterator or optional straight after the check that
  // calls it.
  [[noreturn]] void fail(const std::string& why) const {
    throw BudgetFileError("the budget file is damaged at line " + std::to_string(number_) + ": " +
                          why);
  }

 private:
  // Both are references, so the stream and the limits must outlive this object.
  std::istream& in_;
  const BudgetFileLimits& limits_;
  std::size_t total_ = 0;
  std::size_t number_ = 0;  // of the line being read
};

json parse(const std::string& line, const Lines& lines) {
  // The false turns exceptions off: bad text comes back discarded and is reported with its line
  // number.
  json record = json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object()) lines.fail("it is not a JSON object");
  return record;
}

// A wrong format name, or a version that is missing, not an integer or below 1, means a foreign
// file. Only a version above ours gets the separate exception; lower ones pass.
void check_header(const json& header) {
  auto format = header.find("format");
  auto version = header.find("version");
  if (format == header.end() || *format != kBudgetFileFormat || version == header.end() ||
      !version->is_number_integer() || version->get<long long>() < 1) {
    throw BudgetFileError("this is not a Tarvel Budget budget file");
  }
  if (version->get<long long>() > kBudgetFileVersion) {
    throw NewerBudgetFile(
        "the budget file was written by a newer version of Tarvel Budget (format "
        "version " +
        std::to_string(version->get<long long>()) + "); update the service to read it");
  }
}

}  // namespace

ReadBudget read_budget_file(Db& db, std::istream& in, const std::string& owner_id,
                            const BudgetFileLimits& limits) {
  Lines lines(in, limits);
  std::string line;
  if (!lines.next(line)) throw BudgetFileError("the budget file is empty");
  json header = json::parse(line, nullptr, false);
  if (header.is_discarded() || !header.is_object()) {
    throw BudgetFileError("this is not a Tarvel Budget budget file");
  }
  check_header(header);

  ReadBudget read;
  read.budget_id = new_id("b");
  RecordIds ids;
  if (auto file_budget = header.find("budget_id");
      file_budget != header.end() && file_budget->is_string()) {
    // Set before any row is read, so rows that name the file's budget get the id the writer was
    // given.
    ids.set(file_budget->get<std::string>(), read.budget_id);
  }

  Transaction tx(db);
  store::BudgetRowWriter writer(db, read.budget_id);
  const auto& tables = store::budget_tables();
  std::size_t table_at = 0;  // rows come in the tables' order
  bool ended = false;
  std::vector<std::string> columns;
  std::vector<DbValue> values;
  while (lines.next(line)) {
    // Even a blank line after the closing count is refused.
    if (ended) lines.fail("there is more after the closing count");
    json record = parse(line, lines);
    if (auto end = record.find("end"); end != record.end()) {
      // An "end" that is not an object gives its own end iterator, so the next test covers that
      // and a missing "records" alike. Members count as records and the header does not: a budget,
      // two members and three accounts close with 6.
      auto count = end->is_object() ? end->find("records") : end->end();
      if (count == end->end() || !count->is_number_unsigned() ||
          count->get<std::size_t>() != read.records) {
        lines.fail("the closing count does not match the records");
      }
      ended = true;
      continue;
    }
    auto name = record.find("table");
    auto row = record.find("row");
    if (name == record.end() || !name->is_string() || row == record.end() || !row->is_object()) {
      lines.fail("a record needs a table and a row");
    }
    const std::string table_name = name->get<std::string>();
    if (read.records == 0 && table_name != "budget") lines.fail("the budget must come first");
    // Members are noted but not written. They still count towards the closing count, and they skip
    // the order check, leaving table_at as it was.
    if (table_name == "members") {
      auto email = row->find("email");
      if (email == row->end() || !email->is_string()) lines.fail("a member needs an e-mail");
      read.members_left.push_back(email->get<std::string>());
      ++read.records;
      continue;
    }
    const store::BudgetTable* table = store::budget_table(table_name);
    if (!table) lines.fail("there is no table " + table_name);
    // This works only while budget_table points into the same sequence that budget_tables returns.
    std::size_t index = static_cast<std::size_t>(table - tables.data());
    // Rows of one table share an index, so equal is allowed: after 3, 3 or 5 passes and 2 fails.
    // The budget needs its own test, as a second budget row would also be equal.
    if (index < table_at || (table_name == "budget" && read.records > 0)) {
      lines.fail(table_name + " comes out of order");
    }
    table_at = index;

    columns.clear();
    values.clear();
    for (const auto& [column_name, value] : row->items()) {
      int c = table->column(column_name);
      if (c < 0) lines.fail("there is no column " + column_name + " in " + table_name);
      const auto& column = table->columns[static_cast<std::size_t>(c)];
      auto stored = stored_value(column, value);
      if (!stored) lines.fail(table_name + "." + column_name + " has a value of the wrong kind");
      // A null reference holds no string, so it stays null.
      if (auto* text = std::get_if<std::string>(&*stored)) {
        if (column.kind == Kind::kId) *text = ids.value(*text);
        if (column.kind == Kind::kJson) *text = ids.in_text(*text);
      }
      if (table_name == "budget" && column_name == "name" &&
          std::holds_alternative<std::string>(*stored)) {
        read.name = std::get<std::string>(*stored);
      }
      if (table_name == "budget" && column_name == "personal") {
        // One personal budget a person: a second arrives as a household budget.
        bool personal = *stored == DbValue{std::int64_t{1}} &&
                        !store::personal_budget_of(db, owner_id).has_value();
        stored = DbValue{std::int64_t{personal ? 1 : 0}};
      }
      // The two lists are filled in step, so a value's position names its column.
      columns.push_back(column_name);
      values.push_back(std::move(*stored));
    }
    try {
      writer.write(*table, columns, values);
    } catch (const DbFull&) {
      // A full database is no damage in the file, so it goes on unchanged; this handler must stay
      // ahead of the DbError one.
      throw;
    } catch (const DbError& e) {
      lines.fail(std::string("the record does not fit the budget (") + e.what() + ")");
    }
    ++read.records;
  }
  // Reached by a header alone, or by one followed by a closing count of 0, which does match.
  if (read.records == 0) throw BudgetFileError("the budget file holds no budget");
  if (!ended) throw BudgetFileError("the budget file is cut short: its closing count is missing");
  // Written before the commit, so the budget and its owner's membership are kept together or not
  // at all.
  store::put_member(db, read.budget_id, owner_id, "owner", now_timestamp());
  tx.commit();
  return read;
}

}  // namespace tarvel
