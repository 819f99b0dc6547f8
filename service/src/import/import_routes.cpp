/*
 * Answers the HTTP calls on a budget's statement imports. Calls on a single import look up its
 * record under the current budget, hand the work to the import flow and send back JSON, with the
 * flow's refusals turned into HTTP errors on the way. Listing and uploading first delete expired
 * files, and listing and fetching call settle_reading before they read any record. The same path
 * test that recognises an upload also picks its body limit and the message for exceeding it.
 */
#include "import/import_routes.h"

#include <ctime>
#include <regex>

#include "http/http_error.h"
#include "http/json_writer.h"
#include "http/written_answer.h"
#include "import/flow/import_flow.h"
#include "import/flow/import_json.h"
#include "import/formats/text.h"
#include "import/import_caps.h"
#include "store/ledger/imports_store.h"

namespace tarvel {

namespace {

// Must agree with the 90 days in import_caps.cpp, which has its own constant and also names the
// period in its refusal message.
constexpr int kKeepFilesDays = 90;

std::string timestamp_days_ago(int days) {
  std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&then, &utc);
  char buffer[32];
  // Fixed-width UTC with the largest unit first, so comparing two such texts as strings orders
  // them by time.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// Runs a step of the flow, its refusals answered as HTTP errors.
template <typename Step>
auto adapt(Step&& step) -> decltype(step()) {
  try {
    // Also works for steps that return nothing, since a void function may return a void call.
    return step();
  } catch (const import::ImportRefused& e) {
    switch (e.why) {
      case import::ImportRefused::Why::kInvalid:
        throw bad_request(e.what());
      case import::ImportRefused::Why::kNotFound:
        throw not_found(e.what());
      // Any other reason is answered as a conflict, so a new `Why` value lands here unless it gets
      // its own case.
      default:
        throw conflict(e.what());
    }
  } catch (const import::BadMapping& e) {
    throw bad_request(e.what());
  }
}

ImportRecord import_or_404(RequestContext& ctx) {
  auto record = find_import(ctx.db, ctx.current_budget().id, ctx.param("id"));
  if (!record) throw not_found("There is no such import.");
  return *record;
}

json full_json(const ImportRecord& record) {
  json out = import::import_json(record, true);
  out["columns_can_reopen"] = import::columns_can_reopen(record);
  return out;
}

}  // namespace

bool is_upload(const std::string& method, const std::string& path) {
  // Matches the collection only: POST to /api/b/x/imports is an upload, while /api/b/x/imports/y
  // and anything below it keeps the general limit. Being static, the pattern is compiled once.
  static const std::regex kUpload("^/api/b/[^/]+/imports$");
  return method == "POST" && std::regex_match(path, kUpload);
}

std::size_t body_limit(const std::string& method, const std::string& path,
                       std::size_t general_limit) {
  return is_upload(method, path) ? kMaxStatementFile : general_limit;
}

std::string too_large_message(const std::string& method, const std::string& path) {
  return is_upload(method, path) ? "The file is too large: statements up to 20 MiB can be imported."
                                 : "The request is too large.";
}

Reply list_imports_call(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  delete_files_before(ctx.db, timestamp_days_ago(kKeepFilesDays));
  import::settle_reading(ctx.db, budget, {ctx.share_turn, ctx.off_turn});
  // A budget keeps years of statements: the list is written straight out, each import with
  // the members import_json gives it (without `full`), in the order its dump() writes them.
  JsonWriter w;
  // A member added to the short form of import_json has to be added here as well, at its
  // alphabetical place, or the two forms will differ.
  w.begin_object().key("imports").begin_array();
  for (const auto& r : list_imports(ctx.db, budget)) {
    w.begin_object()
        .member("account_id", r.account_id)
        .member("created_at", r.created_at)
        .member("filename", r.filename)
        .member("id", r.id)
        .member("kind", r.kind)
        .member("message", r.message)
        .member("stats", import::shown_stats(r))
        .member("status", r.status)
        .end_object();
  }
  w.end_array().end_object();
  return written_answer(w.take());
}

Reply upload_import(RequestContext& ctx) {
  const std::string& budget = ctx.current_budget().id;
  // A reference, so a statement of up to 20 MiB is not copied here.
  const std::string& bytes = ctx.request.body;
  if (bytes.size() > kMaxStatementFile) {
    throw HttpError(413, "The file is too large: statements up to 20 MiB can be imported.");
  }
  std::string account = ctx.query("account");
  if (account.empty()) throw bad_request("Choose the account the statement is for.");
  if (!account_start(ctx.db, budget, account))
    throw bad_request("Choose one of this budget's accounts.");
  if (bytes.empty()) throw bad_request("The file is empty.");
  std::string name = import::trim(ctx.query("name"));
  if (name.empty()) name = "statement";
  // The limit counts bytes, not characters.
  if (name.size() > 255) name = name.substr(0, 255);
  // Expired files go before the room is checked, so they do not count against the budget: with 200
  // kept and one of them 91 days old, 199 remain and the upload fits.
  delete_files_before(ctx.db, timestamp_days_ago(kKeepFilesDays));
  check_room_for_file(ctx.db, budget, bytes.size());
  ImportRecord record = adapt([&] {
    return import::start_import(ctx.db, {budget, account, name, bytes},
                                {ctx.share_turn, ctx.off_turn});
  });
  return Reply::of(import::import_json(record, false));
}

Reply get_import(RequestContext& ctx) {
  import::settle_reading(ctx.db, ctx.current_budget().id, {ctx.share_turn, ctx.off_turn});
  // Looked up only after settling, so the answer includes whatever that step changed in the stored
  // record.
  return Reply::of({{"import", full_json(import_or_404(ctx))}});
}

Reply map_import_columns(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  json body = ctx.body();
  if (!body.contains("mapping")) throw bad_request("Send the columns as `mapping`.");
  // The mapping is parsed inside the step so that a BadMapping thrown by the parsing is also
  // answered as a bad request.
  adapt([&] {
    import::choose_columns(ctx.db, record, import::mapping_from(body["mapping"]),
                           {ctx.share_turn, ctx.off_turn});
  });
  // Built from the record that was passed to the flow, not from a second lookup.
  return Reply::of(import::import_json(record, false));
}

Reply reopen_import_columns(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  adapt([&] { import::reopen_columns(ctx.db, record); });
  return Reply::of(import::import_json(record, false));
}

Reply accept_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  adapt([&] { import::accept(ctx.db, record, {ctx.share_turn, ctx.off_turn}); });
  return Reply::of(import::import_json(record, false));
}

Reply discard_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  adapt([&] { import::discard(ctx.db, record); });
  return Reply::of(json::object());
}

Reply undo_import(RequestContext& ctx) {
  ImportRecord record = import_or_404(ctx);
  // The count comes back through `adapt`, whose return type follows the step's, and tells the
  // caller how much was removed.
  std::int64_t removed = adapt([&] { return import::undo(ctx.db, record); });
  return Reply::of({{"removed", removed}});
}

}  // namespace tarvel
