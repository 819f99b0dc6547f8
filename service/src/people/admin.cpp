/*
 * Carries out one administration subcommand on the database file. run_admin parses the options,
 * opens the named or default database, runs migrate, takes the lock and passes control to the
 * function for the subcommand. Each of these works in one transaction, and an id or token is
 * printed only after the commit, so what the caller reads is already stored. Errors travel as
 * exceptions and become the exit status in run_admin.
 */
#include "people/admin.h"

#include "base/dates.h"
#include "base/options.h"
#include "people/auth.h"
#include "people/budgets.h"
#include "store/db.h"
#include "store/migrations.h"
#include "store/people/budgets_store.h"
#include "store/people/people_store.h"

namespace tarvel {

namespace {

std::string user_id_by_email(Db& db, const std::string& email) {
  auto id = store::user_id_by_email(db, email);
  if (!id) throw UsageError("there is no user with the e-mail address " + email);
  return *id;
}

int user_add(Db& db, const ParsedArgs& args, std::ostream& out) {
  std::string email = args.required("email");
  if (email.find('@') == std::string::npos) throw UsageError("--email must be an e-mail address");
  std::string name = args.value("name");
  Transaction tx(db);
  std::string id = find_or_create_user(db, email, name);
  ensure_personal_budget(db, id);
  tx.commit();
  out << id << "\n";
  return 0;
}

int member_add(Db& db, const ParsedArgs& args) {
  std::string budget = args.required("budget");
  std::string role = args.required("role");
  if (role != "owner" && role != "admin" && role != "member") {
    throw UsageError("--role must be owner, admin or member");
  }
  Transaction tx(db);
  std::string user = user_id_by_email(db, args.required("email"));
  // Empty means there is no such budget, which must be ruled out before the value is read.
  auto personal = store::budget_is_personal(db, budget);
  if (!personal) throw UsageError("there is no budget " + budget);
  if (*personal) throw UsageError("a personal budget has no other members");
  store::put_member(db, budget, user, role, now_timestamp());
  tx.commit();
  return 0;
}

int token(Db& db, const ParsedArgs& args, std::ostream& out) {
  Transaction tx(db);
  std::string user = user_id_by_email(db, args.required("email"));
  std::string value = create_session(db, user, "bearer", args.value("device", "Command line"));
  tx.commit();
  out << value << "\n";
  return 0;
}

}  // namespace

// Looks at the first word only, so "user" with a wrong second word still comes here and is refused
// by run_admin instead of starting the service.
bool is_admin_command(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  return args[0] == "user" || args[0] == "member" || args[0] == "token";
}

int run_admin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    ParsedArgs parsed = parse_args(args, {});
    const auto& w = parsed.words;
    std::string db_path = database_option(parsed);
    if (db_path.empty()) db_path = default_db_path();
    Db db(db_path);
    migrate(db);
    auto lock = db.lock();
    // The number of words must match exactly; a stray extra word falls through to the error below.
    if (w.size() == 2 && w[0] == "user" && w[1] == "add") return user_add(db, parsed, out);
    if (w.size() == 2 && w[0] == "member" && w[1] == "add") return member_add(db, parsed);
    if (w.size() == 1 && w[0] == "token") return token(db, parsed, out);
    throw UsageError("unknown command; use \"user add\", \"member add\" or \"token\"");
  } catch (const UsageError& e) {
    err << "tarvel-budget-service: " << e.what() << "\n";
    // 2 stands for a wrong request, including an unknown user or budget; 1 for other failures.
    return 2;
  } catch (const std::exception& e) {
    err << "tarvel-budget-service: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tarvel
