#include "ledger/transactions/export_csv.h"

#include "base/csv.h"
#include "store/ledger/transactions_store.h"

namespace tarvel {

const std::vector<std::string>& export_columns() {
  static const std::vector<std::string> columns = {"Date",        "Account", "Amount",   "Payee",
                                                   "Description", "Memo",    "Category", "Group",
                                                   "Transfer",    "Source",  "Id"};
  return columns;
}

std::string export_csv(Db& db, const std::string& budget_id) {
  std::string out = csv_row(export_columns());
  store::for_each_export_row(db, budget_id, [&](const store::ExportRow& r) {
    out += csv_row({r.date, r.account, pence_text(r.amount), r.payee, r.description, r.memo,
                    r.category, r.group, r.transfer ? "yes" : "no", r.source, r.id});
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
