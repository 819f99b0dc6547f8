/*
 * Writes a budget's transactions as CSV text and serves them as a download. The header row comes
 * first, then one row for each result of a single query.
 */
#include "ledger/export_csv.h"

#include "base/csv.h"

namespace tarvel {

// The order here must match the cells that export_csv writes, as nothing else ties a heading to
// its value.
const std::vector<std::string>& export_columns() {
  static const std::vector<std::string> columns = {"Date",        "Account", "Amount",   "Payee",
                                                   "Description", "Memo",    "Category", "Group",
                                                   "Transfer",    "Source",  "Id"};
  return columns;
}

std::string export_csv(Db& db, const std::string& budget_id) {
  std::string out = csv_row(export_columns());
  // The left joins keep transactions without a category or group, with empty cells for the names.
  // Rows of the same date follow their rowid, which keeps the order steady.
  auto stmt = db.prepare(
      "SELECT t.date, a.name, t.amount, t.payee, t.description, t.memo, "
      "  COALESCE(c.name, ''), COALESCE(g.name, ''), t.transfer_id IS NOT NULL, t.source, t.id "
      "FROM transactions t JOIN accounts a ON a.id = t.account_id "
      "LEFT JOIN categories c ON c.id = t.category_id "
      "LEFT JOIN category_groups g ON g.id = c.group_id "
      "WHERE t.budget_id = ? ORDER BY t.date, t.rowid");
  stmt.bind(1, budget_id);
  while (stmt.step()) {
    out += csv_row({stmt.text(0), stmt.text(1), pence_text(stmt.integer(2)), stmt.text(3),
                    stmt.text(4), stmt.text(5), stmt.text(6), stmt.text(7),
                    stmt.integer(8) ? "yes" : "no", stmt.text(9), stmt.text(10)});
  }
  return out;
}

Reply export_transactions_csv(RequestContext& ctx) {
  Reply reply;
  reply.raw = export_csv(ctx.db, ctx.current_budget().id);
  reply.content_type = "text/csv; charset=utf-8";
  reply.headers.emplace_back("Content-Disposition",
                             "attachment; filename=\"tarvel-budget-transactions.csv\"");
  return reply;
}

}  // namespace tarvel
