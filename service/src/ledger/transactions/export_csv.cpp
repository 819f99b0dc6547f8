#include "ledger/transactions/export_csv.h"

#include <string_view>

#include "base/csv.h"
#include "store/ledger/transactions_store.h"

namespace tarvel {

const std::vector<std::string>& export_columns() {
  static const std::vector<std::string> columns = {"Date",        "Account", "Amount",   "Payee",
                                                   "Description", "Memo",    "Category", "Group",
                                                   "Transfer",    "Source",  "Id"};
  return columns;
}

std::string inert_text(const std::string& text) {
  // A spreadsheet opening the file runs a cell that begins like a formula (or, after a tab or
  // line start it skips, like one); a leading apostrophe makes it plain text. Payees, memos
  // and names come from statements and other members, so none is trusted.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    return "'" + text;
  }
  return text;
}

std::string export_csv(Db& db, const std::string& budget_id) {
  std::string out = csv_row(export_columns());
  store::for_each_export_row(db, budget_id, [&](const store::ExportRow& r) {
    // The amount is written by us as a number and stays one.
    out += csv_row({r.date, inert_text(r.account), pence_text(r.amount), inert_text(r.payee),
                    inert_text(r.description), inert_text(r.memo), inert_text(r.category),
                    inert_text(r.group), r.transfer ? "yes" : "no", r.source, r.id});
  });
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
