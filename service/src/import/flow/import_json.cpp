/*
 * Turns a column choice, a statement with its rows, and an import record into JSON, and reads the
 * first two back. Optional values are written as null with their key kept, and the readers take
 * null as unset, so nothing stays distinct from zero. A record keeps its rows and its balances
 * apart, and statement_from joins them again. The client's view is built on copies, with rows or
 * column data filled in by the record's status.
 */
#include "import/flow/import_json.h"

namespace tarvel::import {

namespace {

json position(const std::optional<int>& p) { return p ? json(*p) : json(nullptr); }

}  // namespace

json mapping_json(const CsvMapping& m) {
  return {{"date", position(m.date)},
          {"payee", position(m.payee)},
          {"description", position(m.description)},
          {"amount", position(m.amount)},
          {"debit", position(m.debit)},
          {"credit", position(m.credit)},
          {"balance", position(m.balance)},
          {"date_format", date_order_name(m.date_format)},
          {"invert", m.invert}};
}

// Checks each field's kind and range, not whether the columns make sense together: an empty object
// passes and keeps CsvMapping's own defaults.
CsvMapping mapping_from(const json& j) {
  if (!j.is_object()) throw BadMapping("`mapping` must be an object.");
  CsvMapping m;
  auto read = [&](const char* key, std::optional<int>& into) {
    // A const json must not be indexed by a key it lacks, so contains comes first, here and in the
    // checks below.
    if (!j.contains(key) || j[key].is_null()) return;
    if (!j[key].is_number_integer()) {
      throw BadMapping(std::string("`mapping.") + key + "` must be a column number or null.");
    }
    // Held in 64 bits until the range is checked: narrowed to int first, 4294967299 would become 3
    // and pass as a column.
    auto v = j[key].get<std::int64_t>();
    if (v < 0 || v > 10000) throw BadMapping(std::string("`mapping.") + key + "` isn't a column.");
    into = static_cast<int>(v);
  };
  read("date", m.date);
  read("payee", m.payee);
  read("description", m.description);
  read("amount", m.amount);
  read("debit", m.debit);
  read("credit", m.credit);
  read("balance", m.balance);
  if (j.contains("date_format") && !j["date_format"].is_null()) {
    if (!j["date_format"].is_string())
      throw BadMapping("`mapping.date_format` must be DMY, MDY or YMD.");
    auto order = date_order_from(j["date_format"].get<std::string>());
    if (!order) throw BadMapping("`mapping.date_format` must be DMY, MDY or YMD.");
    m.date_format = *order;
  }
  if (j.contains("invert") && !j["invert"].is_null()) {
    if (!j["invert"].is_boolean()) throw BadMapping("`mapping.invert` must be true or false.");
    m.invert = j["invert"].get<bool>();
  }
  return m;
}

json statement_json(const Statement& st) {
  return {{"opening", st.opening ? json(*st.opening) : json(nullptr)},
          {"closing", st.closing ? json(*st.closing) : json(nullptr)},
          {"closing_date", st.closing_date}};
}

json rows_json(const Statement& st) {
  // Starts as an array so that a statement without rows gives [] and not null.
  json rows = json::array();
  for (const auto& r : st.rows) {
    rows.push_back({{"date", r.date},
                    {"payee", r.payee},
                    {"description", r.description},
                    {"amount", r.amount},
                    {"balance", r.balance ? json(*r.balance) : json(nullptr)},
                    {"bank_id", r.bank_id}});
  }
  return rows;
}

Statement statement_from(const ImportRecord& record) {
  Statement st;
  for (const auto& r : record.detail.value("rows", json::array())) {
    StatementRow row;
    row.date = r.value("date", "");
    row.payee = r.value("payee", "");
    row.description = r.value("description", "");
    // The default's type decides what value() returns; a plain 0 would narrow the amount to int.
    row.amount = r.value("amount", std::int64_t{0});
    // Tested by hand because value() throws on the null that rows_json writes for a row without a
    // balance.
    if (r.contains("balance") && r["balance"].is_number_integer())
      row.balance = r["balance"].get<std::int64_t>();
    row.bank_id = r.value("bank_id", "");
    st.rows.push_back(std::move(row));
  }
  const json& s = record.statement;
  if (s.is_object()) {
    if (s.contains("opening") && s["opening"].is_number_integer())
      st.opening = s["opening"].get<std::int64_t>();
    if (s.contains("closing") && s["closing"].is_number_integer())
      st.closing = s["closing"].get<std::int64_t>();
    st.closing_date = s.value("closing_date", "");
  }
  // Without a closing date of its own the statement takes the last kept row's; with no rows
  // either, it stays empty.
  if (st.closing_date.empty() && !st.rows.empty()) st.closing_date = st.rows.back().date;
  return st;
}

json shown_stats(const ImportRecord& r) {
  json stats = r.stats;
  // Filling in a missing count also turns null stats into an object, which the erase below needs,
  // as it throws on null.
  for (const char* key : {"rows", "added", "duplicates", "possible"}) {
    if (!stats.contains(key)) stats[key] = 0;
  }
  // What only the service needs to undo an import is not shown.
  stats.erase("previous_start");
  return stats;
}

json import_json(const ImportRecord& r, bool full) {
  json out = {{"id", r.id},           {"filename", r.filename},     {"account_id", r.account_id},
              {"kind", r.kind},       {"created_at", r.created_at}, {"status", r.status},
              {"message", r.message}, {"stats", shown_stats(r)}};
  if (!full) return out;
  // Both keys are indexed unchecked, so a statement object on the record must hold them, null or
  // not, as statement_json writes them.
  out["statement"] = r.statement.is_object() ? json{{"opening", r.statement["opening"]},
                                                    {"closing", r.statement["closing"]}}
                                             : json(nullptr);
  out["rows"] = json::array();
  // In any other status `rows` stays an empty array.
  if (r.status == "check") {
    for (const auto& row : r.detail.value("rows", json::array())) {
      out["rows"].push_back({{"date", row["date"]},
                             {"payee", row["payee"]},
                             {"description", row["description"]},
                             {"amount", row["amount"]},
                             {"balance", row["balance"]}});
    }
  }
  if (r.status == "mapping") {
    out["header"] = r.detail.value("header", json::array());
    out["sample"] = r.detail.value("sample", json::array());
    out["mapping"] = r.detail.value("mapping", json::object());
  }
  return out;
}

}  // namespace tarvel::import
