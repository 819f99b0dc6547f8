/*
 * Runs "export" and "import" from parsed arguments to an exit status. run_budget_file_command
 * checks the options, opens and migrates the database, and hands over to one of two helpers, which
 * report trouble by throwing; its catch blocks turn each kind of exception into a message and a
 * status.
 */
#include "budget_file/budget_file_command.h"

#include <fstream>

#include "base/options.h"
#include "base/system_user.h"
#include "budget_file/read_budget_file.h"
#include "budget_file/write_budget_file.h"
#include "people/auth.h"
#include "store/budget_file/budget_rows.h"
#include "store/db.h"
#include "store/migrations.h"
#include "store/people/people_store.h"

namespace tarvel {

namespace {

// `out` carries nothing but the file itself, so it can be piped or redirected.
int export_budget(Db& db, const ParsedArgs& args, std::ostream& out) {
  std::string budget = args.required("budget");
  // One snapshot: the file is the budget at one moment, while the service goes on writing.
  auto turn = db.read();
  if (!write_budget_file(turn.db(), budget, out)) throw UsageError("there is no budget " + budget);
  // Buffered output may fail only when it is written out, so the flush has to come before the test
  // of the stream.
  out.flush();
  if (!out) throw std::runtime_error("the budget file could not be written");
  return 0;
}

int import_budget(Db& db, const ParsedArgs& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  std::ifstream file;
  std::istream* source = &in;
  // --file takes the place of `in`, which is then not read at all.
  if (std::string path = args.value("file"); !path.empty()) {
    file.open(path, std::ios::binary);
    if (!file) throw UsageError("cannot read " + path);
    source = &file;
  }
  // Held until the function returns, over both the search for the owner and the whole read.
  auto lock = db.lock();
  std::string owner;
  // The owner is settled before the file is read, so an unknown address ends the command first.
  if (std::string email = args.value("owner"); !email.empty()) {
    auto id = store::user_id_by_email(db, email);
    if (!id) throw UsageError("there is no user with the e-mail address " + email);
    owner = *id;
  } else {
    // Committed on its own, so a local person created here remains even when the file is then
    // refused.
    Transaction tx(db);
    owner = find_or_create_local_user(db, system_user_name());
    tx.commit();
  }
  store::hold_whole_budget_in_memory(db);
  ReadBudget read = read_budget_file(db, *source, owner);
  // Only the id goes to `out`, for scripts to pick up; the words for people go to `err`.
  out << read.budget_id << "\n";
  err << "Imported \"" << read.name << "\" (" << read.records << " records) as budget "
      << read.budget_id << ".\n";
  if (!read.members_left.empty()) {
    err << "Its other members were not added; invite them to it:";
    for (const auto& email : read.members_left) err << " " << email;
    err << "\n";
  }
  return 0;
}

}  // namespace

bool is_budget_file_command(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "export" || args[0] == "import");
}

int run_budget_file_command(const std::vector<std::string>& args, std::istream& in,
                            std::ostream& out, std::ostream& err) {
  try {
    ParsedArgs parsed = parse_args(args, {});
    // The subcommand is itself one of the words, so "export now" counts two and is refused.
    if (parsed.words.size() != 1) throw UsageError("use \"export\" or \"import\" alone");
    if (!parsed.flags.empty()) throw UsageError("unknown option --" + *parsed.flags.begin());
    for (const auto& [name, values] : parsed.values) {
      if (name != "db" && name != "database" && name != "budget" && name != "file" &&
          name != "owner") {
        throw UsageError("unknown option --" + name);
      }
    }
    std::string db_path = database_option(parsed);
    if (db_path.empty()) db_path = default_db_path();
    Db db(db_path);
    migrate(db);
    if (parsed.words[0] == "export") return export_budget(db, parsed, out);
    return import_budget(db, parsed, in, out, err);
  } catch (const UsageError& e) {
    err << "tarvel-budget-service: " << e.what() << "\n";
    return 2;
  } catch (const BudgetFileError& e) {
    // BudgetFileError is a std::runtime_error, so this handler must stand before the one for
    // std::exception, or a refused file would end with status 1.
    err << "tarvel-budget-service: " << e.what() << "; nothing was imported\n";
    return kBudgetFileRefused;
  } catch (const std::exception& e) {
    err << "tarvel-budget-service: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tarvel
