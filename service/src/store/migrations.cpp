#include "store/migrations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel {

namespace {

// Step n turns schema n-1 into schema n. Never edit a released step; add a new one. A step
// whose SQL PostgreSQL does not take as it stands carries that engine's own text as well.
struct Step {
  Step(const char* both) : sql(both) {}  // NOLINT(google-explicit-constructor): a list of texts
  Step(const char* sqlite, const char* postgresql) : sql(sqlite), postgresql(postgresql) {}
  const char* sql;
  const char* postgresql = nullptr;  // null: the same text
};

const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      // 1: people, sessions, budgets and their members, accounts, categories, transactions,
      // and the tables that later work fills (planned items, the change log, jobs).
      {R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  subject TEXT UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('bearer', 'cookie')),
  label TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  last_used TEXT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE budgets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  personal INTEGER NOT NULL,
  terms INTEGER NOT NULL DEFAULT 0,
  set_up INTEGER NOT NULL DEFAULT 0,
  month_start INTEGER NOT NULL DEFAULT 1 CHECK (month_start BETWEEN 1 AND 28),
  ai_auto INTEGER NOT NULL DEFAULT 1,
  ai_threshold REAL NOT NULL DEFAULT 0.8,
  replan INTEGER NOT NULL DEFAULT 1,
  summaries INTEGER NOT NULL DEFAULT 1,
  unexpected_pence INTEGER NOT NULL DEFAULT 5000 CHECK (unexpected_pence >= 0),
  late_days INTEGER NOT NULL DEFAULT 3 CHECK (late_days BETWEEN 0 AND 14),
  created_at TEXT NOT NULL
);
CREATE TABLE members (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  joined_at TEXT NOT NULL,
  PRIMARY KEY (budget_id, user_id)
);
CREATE INDEX members_user ON members(user_id);
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  bank TEXT NOT NULL DEFAULT '',
  opening_pence INTEGER NOT NULL DEFAULT 0,
  opening_date TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX accounts_budget ON accounts(budget_id);
CREATE TABLE category_groups (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX category_groups_budget ON category_groups(budget_id);
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  group_id TEXT REFERENCES category_groups(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('expense', 'income')),
  archived INTEGER NOT NULL DEFAULT 0,
  flexible INTEGER NOT NULL DEFAULT 0,
  protected INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 100,
  position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX categories_budget ON categories(budget_id);
CREATE TABLE statement_imports (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  filename TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE TABLE planned_items (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  amount INTEGER NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL DEFAULT 'user',
  schedule TEXT NOT NULL DEFAULT '{}',
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  match_text TEXT NOT NULL DEFAULT '',
  tolerance_pct REAL NOT NULL DEFAULT 10,
  created_at TEXT NOT NULL
);
CREATE INDEX planned_items_budget ON planned_items(budget_id);
CREATE TABLE transactions (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  date TEXT NOT NULL,
  amount INTEGER NOT NULL,
  payee TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  category_id TEXT REFERENCES categories(id),
  cat_source TEXT NOT NULL DEFAULT '',
  cat_confidence REAL,
  review TEXT NOT NULL DEFAULT '',
  planned_id TEXT REFERENCES planned_items(id) ON DELETE SET NULL,
  planned_date TEXT,
  transfer_id TEXT,
  source TEXT NOT NULL CHECK (source IN ('manual', 'import')),
  import_id TEXT REFERENCES statement_imports(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX transactions_budget_date ON transactions(budget_id, date);
CREATE INDEX transactions_account_date ON transactions(account_id, date);
CREATE INDEX transactions_category ON transactions(category_id);
CREATE INDEX transactions_transfer ON transactions(transfer_id) WHERE transfer_id IS NOT NULL;
CREATE INDEX transactions_planned ON transactions(planned_id) WHERE planned_id IS NOT NULL;
CREATE INDEX transactions_import ON transactions(import_id) WHERE import_id IS NOT NULL;
CREATE TABLE changes (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  actor TEXT NOT NULL,
  confidence REAL,
  at TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  target_id TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX changes_budget_status ON changes(budget_id, status);
CREATE INDEX changes_target ON changes(target, target_id);
CREATE TABLE jobs (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed')),
  payload TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE INDEX jobs_budget_status ON jobs(budget_id, status);
)sql",
       R"sql(
CREATE EXTENSION IF NOT EXISTS citext;
-- The JSON and date functions of SQLite that the service's SQL uses, on texts of JSON and
-- texts of dates, so that one text of SQL serves both engines. Paths are '$.a.b'.
CREATE FUNCTION json_path(path TEXT) RETURNS TEXT[] LANGUAGE sql IMMUTABLE STRICT
  RETURN string_to_array(substr(path, 3), '.');
CREATE FUNCTION json_extract(doc TEXT, path TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT
  RETURN doc::jsonb #>> json_path(path);
CREATE FUNCTION json_set(doc TEXT, path TEXT, value TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE
  RETURN jsonb_set(doc::jsonb, json_path(path), to_jsonb(value))::text;
CREATE FUNCTION json_remove(doc TEXT, path TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT
  RETURN (doc::jsonb #- json_path(path))::text;
-- The elements of a JSON array of texts, with their places.
CREATE FUNCTION json_each(doc TEXT) RETURNS TABLE (key BIGINT, value TEXT)
  LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT e.place - 1, e.value FROM jsonb_array_elements_text(doc::jsonb)
    WITH ORDINALITY AS e(value, place) $$;
CREATE FUNCTION julianday(day TEXT) RETURNS DOUBLE PRECISION LANGUAGE sql IMMUTABLE STRICT
  RETURN extract(epoch FROM day::timestamp) / 86400.0 + 2440587.5;
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  email CITEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  subject TEXT UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('bearer', 'cookie')),
  label TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  last_used TEXT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE budgets (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  name TEXT NOT NULL,
  personal BIGINT NOT NULL,
  terms BIGINT NOT NULL DEFAULT 0,
  set_up BIGINT NOT NULL DEFAULT 0,
  month_start BIGINT NOT NULL DEFAULT 1 CHECK (month_start BETWEEN 1 AND 28),
  ai_auto BIGINT NOT NULL DEFAULT 1,
  ai_threshold DOUBLE PRECISION NOT NULL DEFAULT 0.8,
  replan BIGINT NOT NULL DEFAULT 1,
  summaries BIGINT NOT NULL DEFAULT 1,
  unexpected_pence BIGINT NOT NULL DEFAULT 5000 CHECK (unexpected_pence >= 0),
  late_days BIGINT NOT NULL DEFAULT 3 CHECK (late_days BETWEEN 0 AND 14),
  created_at TEXT NOT NULL
);
CREATE TABLE members (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  joined_at TEXT NOT NULL,
  PRIMARY KEY (budget_id, user_id)
);
CREATE INDEX members_user ON members(user_id);
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  bank TEXT NOT NULL DEFAULT '',
  opening_pence BIGINT NOT NULL DEFAULT 0,
  opening_date TEXT NOT NULL,
  archived BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX accounts_budget ON accounts(budget_id);
CREATE TABLE category_groups (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  position BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX category_groups_budget ON category_groups(budget_id);
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  group_id TEXT REFERENCES category_groups(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('expense', 'income')),
  archived BIGINT NOT NULL DEFAULT 0,
  flexible BIGINT NOT NULL DEFAULT 0,
  protected BIGINT NOT NULL DEFAULT 0,
  priority BIGINT NOT NULL DEFAULT 100,
  position BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX categories_budget ON categories(budget_id);
CREATE TABLE statement_imports (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  filename TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE TABLE planned_items (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  amount BIGINT NOT NULL,
  active BIGINT NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL DEFAULT 'user',
  schedule TEXT NOT NULL DEFAULT '{}',
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  match_text TEXT NOT NULL DEFAULT '',
  tolerance_pct DOUBLE PRECISION NOT NULL DEFAULT 10,
  created_at TEXT NOT NULL
);
CREATE INDEX planned_items_budget ON planned_items(budget_id);
CREATE TABLE transactions (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  date TEXT NOT NULL,
  amount BIGINT NOT NULL,
  payee TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  category_id TEXT REFERENCES categories(id),
  cat_source TEXT NOT NULL DEFAULT '',
  cat_confidence DOUBLE PRECISION,
  review TEXT NOT NULL DEFAULT '',
  planned_id TEXT REFERENCES planned_items(id) ON DELETE SET NULL,
  planned_date TEXT,
  transfer_id TEXT,
  source TEXT NOT NULL CHECK (source IN ('manual', 'import')),
  import_id TEXT REFERENCES statement_imports(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX transactions_budget_date ON transactions(budget_id, date);
CREATE INDEX transactions_account_date ON transactions(account_id, date);
CREATE INDEX transactions_category ON transactions(category_id);
CREATE INDEX transactions_transfer ON transactions(transfer_id) WHERE transfer_id IS NOT NULL;
CREATE INDEX transactions_planned ON transactions(planned_id) WHERE planned_id IS NOT NULL;
CREATE INDEX transactions_import ON transactions(import_id) WHERE import_id IS NOT NULL;
CREATE TABLE changes (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  actor TEXT NOT NULL,
  confidence DOUBLE PRECISION,
  at TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  target_id TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX changes_budget_status ON changes(budget_id, status);
CREATE INDEX changes_target ON changes(target, target_id);
CREATE TABLE jobs (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed')),
  payload TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE INDEX jobs_budget_status ON jobs(budget_id, status);
)sql"},
      // 2: the change log is the record of what the AI, the plan matching and the checks did or
      // propose, so its table says so; lookups by kind serve the log's filters.
      R"sql(
ALTER TABLE changes RENAME TO ai_changes;
DROP INDEX changes_budget_status;
DROP INDEX changes_target;
CREATE INDEX ai_changes_budget_status ON ai_changes(budget_id, status);
CREATE INDEX ai_changes_budget_kind ON ai_changes(budget_id, kind);
CREATE INDEX ai_changes_target ON ai_changes(target, target_id);
)sql",
      // 3: the amounts set for a category from a budget month on; each carries on into later
      // months until another is set. set_by tells the person's amounts from the AI's re-planning.
      {R"sql(
CREATE TABLE month_amounts (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  category_id TEXT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  month TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount >= 0),
  set_by TEXT NOT NULL DEFAULT 'user' CHECK (set_by IN ('user', 'ai')),
  set_at TEXT NOT NULL,
  PRIMARY KEY (category_id, month)
);
CREATE INDEX month_amounts_budget_month ON month_amounts(budget_id, month);
)sql",
       R"sql(
CREATE TABLE month_amounts (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  category_id TEXT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  month TEXT NOT NULL,
  amount BIGINT NOT NULL CHECK (amount >= 0),
  set_by TEXT NOT NULL DEFAULT 'user' CHECK (set_by IN ('user', 'ai')),
  set_at TEXT NOT NULL,
  PRIMARY KEY (category_id, month)
);
CREATE INDEX month_amounts_budget_month ON month_amounts(budget_id, month);
)sql"},
      // 4: an account's balance sums its transactions after the opening date; with the amount in
      // the index the sum reads the index alone, not every transaction's row.
      R"sql(
CREATE INDEX transactions_account_date_amount ON transactions(account_id, date, amount);
DROP INDEX transactions_account_date;
)sql",
      // 5: statement imports keep what each state needs (the service's message, the counts and
      // checks, the statement's balances, the rows or columns waiting for the user); the
      // uploaded files are kept apart so they can be deleted after 90 days; CSV layouts are
      // remembered by their header; transactions keep the bank's own id for duplicates.
      {R"sql(
ALTER TABLE statement_imports ADD COLUMN message TEXT NOT NULL DEFAULT '';
ALTER TABLE statement_imports ADD COLUMN stats TEXT NOT NULL DEFAULT '{}';
ALTER TABLE statement_imports ADD COLUMN statement TEXT;
ALTER TABLE statement_imports ADD COLUMN detail TEXT NOT NULL DEFAULT '{}';
CREATE INDEX statement_imports_budget ON statement_imports(budget_id, created_at);
CREATE TABLE statement_files (
  import_id TEXT PRIMARY KEY REFERENCES statement_imports(id) ON DELETE CASCADE,
  bytes BLOB NOT NULL,
  uploaded_at TEXT NOT NULL
);
CREATE INDEX statement_files_uploaded ON statement_files(uploaded_at);
CREATE TABLE import_layouts (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  header_key TEXT NOT NULL,
  mapping TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (budget_id, header_key)
);
ALTER TABLE transactions ADD COLUMN bank_id TEXT NOT NULL DEFAULT '';
CREATE INDEX transactions_bank_id ON transactions(account_id, bank_id) WHERE bank_id <> '';
)sql",
       R"sql(
ALTER TABLE statement_imports ADD COLUMN message TEXT NOT NULL DEFAULT '';
ALTER TABLE statement_imports ADD COLUMN stats TEXT NOT NULL DEFAULT '{}';
ALTER TABLE statement_imports ADD COLUMN statement TEXT;
ALTER TABLE statement_imports ADD COLUMN detail TEXT NOT NULL DEFAULT '{}';
CREATE INDEX statement_imports_budget ON statement_imports(budget_id, created_at);
CREATE TABLE statement_files (
  import_id TEXT PRIMARY KEY REFERENCES statement_imports(id) ON DELETE CASCADE,
  bytes BYTEA NOT NULL,
  uploaded_at TEXT NOT NULL
);
CREATE INDEX statement_files_uploaded ON statement_files(uploaded_at);
CREATE TABLE import_layouts (
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  header_key TEXT NOT NULL,
  mapping TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (budget_id, header_key)
);
ALTER TABLE transactions ADD COLUMN bank_id TEXT NOT NULL DEFAULT '';
CREATE INDEX transactions_bank_id ON transactions(account_id, bank_id) WHERE bank_id <> '';
)sql"},
      // 6: each account's count and sum of transactions, kept by triggers as transactions
      // come, go and change, so that a list's totals and the accounts' balances need not visit
      // every transaction; and indexes from which the rest of those figures (a filtered list's
      // totals, an account's latest date and what lies on or before its opening date) are read
      // alone, without visiting the rows, which lie scattered through the table.
      // The indexes come first (the step once made them last): the totals are then summed
      // from an index that holds every column they need, instead of sorting the whole table,
      // which took minutes on a large budget. The schema and the totals are the same.
      {R"sql(
CREATE INDEX transactions_budget_totals ON transactions(budget_id, date, amount);
CREATE INDEX transactions_account_totals ON transactions(account_id, budget_id, date, amount);
CREATE TABLE account_totals (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  budget_id TEXT NOT NULL,
  transaction_count INTEGER NOT NULL,
  amount_sum INTEGER NOT NULL
);
CREATE INDEX account_totals_budget ON account_totals(budget_id);
INSERT INTO account_totals (account_id, budget_id, transaction_count, amount_sum)
  SELECT account_id, budget_id, COUNT(*), SUM(amount) FROM transactions
  GROUP BY account_id, budget_id;
CREATE TRIGGER transactions_counted AFTER INSERT ON transactions BEGIN
  INSERT INTO account_totals (account_id, budget_id, transaction_count, amount_sum)
    VALUES (NEW.account_id, NEW.budget_id, 1, NEW.amount)
    ON CONFLICT (account_id) DO UPDATE SET transaction_count = transaction_count + 1,
      amount_sum = amount_sum + excluded.amount_sum;
END;
CREATE TRIGGER transactions_uncounted AFTER DELETE ON transactions BEGIN
  UPDATE account_totals SET transaction_count = transaction_count - 1,
      amount_sum = amount_sum - OLD.amount
    WHERE account_id = OLD.account_id;
END;
CREATE TRIGGER transactions_recounted AFTER UPDATE OF account_id, amount ON transactions BEGIN
  UPDATE account_totals SET transaction_count = transaction_count - 1,
      amount_sum = amount_sum - OLD.amount
    WHERE account_id = OLD.account_id;
  INSERT INTO account_totals (account_id, budget_id, transaction_count, amount_sum)
    VALUES (NEW.account_id, NEW.budget_id, 1, NEW.amount)
    ON CONFLICT (account_id) DO UPDATE SET transaction_count = transaction_count + 1,
      amount_sum = amount_sum + excluded.amount_sum;
END;
)sql",
       R"sql(
CREATE INDEX transactions_budget_totals ON transactions(budget_id, date, amount);
CREATE INDEX transactions_account_totals ON transactions(account_id, budget_id, date, amount);
CREATE TABLE account_totals (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  budget_id TEXT NOT NULL,
  transaction_count BIGINT NOT NULL,
  amount_sum BIGINT NOT NULL
);
CREATE INDEX account_totals_budget ON account_totals(budget_id);
INSERT INTO account_totals (account_id, budget_id, transaction_count, amount_sum)
  SELECT account_id, budget_id, COUNT(*), SUM(amount) FROM transactions
  GROUP BY account_id, budget_id;
CREATE FUNCTION transactions_count() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    UPDATE account_totals SET transaction_count = transaction_count - 1,
        amount_sum = amount_sum - OLD.amount
      WHERE account_id = OLD.account_id;
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    INSERT INTO account_totals AS a (account_id, budget_id, transaction_count, amount_sum)
      VALUES (NEW.account_id, NEW.budget_id, 1, NEW.amount)
      ON CONFLICT (account_id) DO UPDATE SET transaction_count = a.transaction_count + 1,
        amount_sum = a.amount_sum + excluded.amount_sum;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER transactions_counted AFTER INSERT OR DELETE ON transactions
  FOR EACH ROW EXECUTE FUNCTION transactions_count();
CREATE TRIGGER transactions_recounted AFTER UPDATE OF account_id, amount ON transactions
  FOR EACH ROW EXECUTE FUNCTION transactions_count();
)sql"},
      // 7: the AI's jobs count their starts, so that one interrupted by a stop is known to have
      // run again, and keep why one failed; transactions waiting for a category are found by
      // their review mark.
      R"sql(
ALTER TABLE jobs ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN error TEXT NOT NULL DEFAULT '';
CREATE INDEX jobs_status ON jobs(status, created_at);
CREATE INDEX transactions_review ON transactions(budget_id, review) WHERE review <> '';
)sql",
      // 8: categorising rules, the user's and the ones the service learns from the user's
      // choices. A rule for one account goes with that account; a rule whose category is
      // removed stays, without a category, until the user gives it another.
      {R"sql(
CREATE TABLE rules (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('contains', 'starts', 'equals')),
  amount_min INTEGER,
  amount_max INTEGER,
  account_id TEXT REFERENCES accounts(id) ON DELETE CASCADE,
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  source TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'learned')),
  hits INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX rules_budget ON rules(budget_id, source, text);
CREATE INDEX rules_category ON rules(category_id) WHERE category_id IS NOT NULL;
CREATE INDEX rules_account ON rules(account_id) WHERE account_id IS NOT NULL;
)sql",
       R"sql(
CREATE TABLE rules (
  id TEXT PRIMARY KEY,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('contains', 'starts', 'equals')),
  amount_min BIGINT,
  amount_max BIGINT,
  account_id TEXT REFERENCES accounts(id) ON DELETE CASCADE,
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  source TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'learned')),
  hits BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX rules_budget ON rules(budget_id, source, text);
CREATE INDEX rules_category ON rules(category_id) WHERE category_id IS NOT NULL;
CREATE INDEX rules_account ON rules(account_id) WHERE account_id IS NOT NULL;
)sql"},
      // 9: each weekly or month-end note is written once: a second one for the same period is
      // refused by the schema itself, however the writers meet.
      {R"sql(
CREATE UNIQUE INDEX ai_changes_note_once
  ON ai_changes(budget_id, json_extract(data, '$.period'), json_extract(data, '$.key'))
  WHERE kind = 'summary';
)sql",
       R"sql(
CREATE UNIQUE INDEX ai_changes_note_once
  ON ai_changes(budget_id, json_extract(data, '$.period'), json_extract(data, '$.key'))
  WHERE kind = 'summary';
)sql"},
      // 10: a job looks at its transactions in committed batches and keeps how far it got, so a
      // stop or a fault costs at most one batch; a job that could not finish (a full disk) waits
      // until `run_after` before it is tried again.
      R"sql(
ALTER TABLE jobs ADD COLUMN progress INTEGER NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN run_after TEXT NOT NULL DEFAULT '';
)sql",
      // 11: an account whose balance nobody typed in takes it from its first statement; an
      // import remembers the transactions it found already there, so that undoing the import
      // that added them leaves them to the one that relies on them.
      R"sql(
ALTER TABLE accounts ADD COLUMN opening_known INTEGER NOT NULL DEFAULT 1;
CREATE TABLE import_reliance (
  import_id TEXT NOT NULL REFERENCES statement_imports(id) ON DELETE CASCADE,
  transaction_id TEXT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  PRIMARY KEY (import_id, transaction_id)
);
CREATE INDEX import_reliance_transaction ON import_reliance(transaction_id);
)sql",
      // 12: indexes shaped by what the pages ask of a large budget. One index leads with each
      // of budget, account and category, each ending in the date and amount, so that a page and
      // its totals read the index alone; the ones those cover are dropped. The transactions
      // waiting for review, the paid due dates of a planned item and the plan's payments by
      // date each have a small index of their own. The change log is read newest first, whole, by
      // kind or waiting. Text
      // search finds its candidates in a trigram index of payee and description, kept by
      // triggers; the rows' own text stays the only copy.
      {R"sql(
DROP INDEX transactions_budget_date;
DROP INDEX transactions_account_date_amount;
DROP INDEX transactions_category;
CREATE INDEX transactions_category_date ON transactions(category_id, budget_id, date, amount);
DROP INDEX transactions_planned;
CREATE INDEX transactions_planned_date ON transactions(planned_id, planned_date)
  WHERE planned_id IS NOT NULL;
CREATE INDEX transactions_linked ON transactions(budget_id, date) WHERE planned_id IS NOT NULL;
DROP INDEX transactions_review;
CREATE INDEX transactions_waiting
  ON transactions(budget_id, review, date, category_id, transfer_id) WHERE review <> '';
DROP INDEX ai_changes_budget_status;
DROP INDEX ai_changes_budget_kind;
CREATE INDEX ai_changes_budget_at ON ai_changes(budget_id, at);
CREATE INDEX ai_changes_budget_kind_at ON ai_changes(budget_id, kind, at);
CREATE INDEX ai_changes_budget_status_at ON ai_changes(budget_id, status, at);
CREATE VIRTUAL TABLE transactions_text USING fts5(
  payee, description, content = 'transactions', content_rowid = 'rowid',
  tokenize = 'trigram');
INSERT INTO transactions_text (transactions_text) VALUES ('rebuild');
CREATE TRIGGER transactions_text_added AFTER INSERT ON transactions BEGIN
  INSERT INTO transactions_text (rowid, payee, description)
    VALUES (NEW.rowid, NEW.payee, NEW.description);
END;
CREATE TRIGGER transactions_text_removed AFTER DELETE ON transactions BEGIN
  INSERT INTO transactions_text (transactions_text, rowid, payee, description)
    VALUES ('delete', OLD.rowid, OLD.payee, OLD.description);
END;
CREATE TRIGGER transactions_text_changed AFTER UPDATE OF payee, description ON transactions BEGIN
  INSERT INTO transactions_text (transactions_text, rowid, payee, description)
    VALUES ('delete', OLD.rowid, OLD.payee, OLD.description);
  INSERT INTO transactions_text (rowid, payee, description)
    VALUES (NEW.rowid, NEW.payee, NEW.description);
END;
)sql",
       R"sql(
DROP INDEX transactions_budget_date;
DROP INDEX transactions_account_date_amount;
DROP INDEX transactions_category;
CREATE INDEX transactions_category_date ON transactions(category_id, budget_id, date, amount);
DROP INDEX transactions_planned;
CREATE INDEX transactions_planned_date ON transactions(planned_id, planned_date)
  WHERE planned_id IS NOT NULL;
CREATE INDEX transactions_linked ON transactions(budget_id, date) WHERE planned_id IS NOT NULL;
DROP INDEX transactions_review;
CREATE INDEX transactions_waiting
  ON transactions(budget_id, review, date, category_id, transfer_id) WHERE review <> '';
DROP INDEX ai_changes_budget_status;
DROP INDEX ai_changes_budget_kind;
CREATE INDEX ai_changes_budget_at ON ai_changes(budget_id, at);
CREATE INDEX ai_changes_budget_kind_at ON ai_changes(budget_id, kind, at);
CREATE INDEX ai_changes_budget_status_at ON ai_changes(budget_id, status, at);
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX transactions_text ON transactions
  USING gin (lower(payee) gin_trgm_ops, lower(description) gin_trgm_ops);
)sql"},
      // 13: invitations to household budgets. Only the token's digest is kept; an invitation
      // is used once, and may be withdrawn before it is.
      {R"sql(
CREATE TABLE invitations (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  made_by TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  made_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  used_at TEXT,
  withdrawn_at TEXT
);
CREATE INDEX invitations_budget ON invitations(budget_id, expires_at);
)sql",
       R"sql(
CREATE TABLE invitations (
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  made_by TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  made_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  used_at TEXT,
  withdrawn_at TEXT
);
CREATE INDEX invitations_budget ON invitations(budget_id, expires_at);
)sql"},
      // 14: the text index keeps only which rows hold each run of three characters, not where
      // nor how long each text is (a fifth of its size): a search asks for all of its text's
      // runs and LIKE keeps the rows that hold the whole text. Its triggers stay as they are.
      {R"sql(
DROP TABLE transactions_text;
CREATE VIRTUAL TABLE transactions_text USING fts5(
  payee, description, content = 'transactions', content_rowid = 'rowid',
  tokenize = 'trigram', detail = 'none', columnsize = 0);
INSERT INTO transactions_text (transactions_text) VALUES ('rebuild');
)sql",
       // The trigram index of PostgreSQL's text search stays as it is.
       "SELECT 1;"},
      // 15: a job running in one of several processes on a shared database is claimed by that
      // process until its lease runs out; a process that stops leaves the job to another once
      // it has.
      R"sql(
ALTER TABLE jobs ADD COLUMN claimed_by TEXT NOT NULL DEFAULT '';
ALTER TABLE jobs ADD COLUMN lease_until TEXT NOT NULL DEFAULT '';
)sql",
      // 16: a smaller change log. Only the waiting changes are looked up by status, so only they
      // are indexed by it. A categorise change keeps the category fields before and after as a
      // row of four values (category_id, cat_source, cat_confidence, review), not an object
      // naming them; numbers keep the text they were written with.
      {R"sql(
DROP INDEX ai_changes_budget_status_at;
CREATE INDEX ai_changes_waiting ON ai_changes(budget_id, at) WHERE status = 'proposed';
UPDATE ai_changes SET data = json_set(data, '$.before', json_array(
    data -> '$.before.category_id', data -> '$.before.cat_source',
    data -> '$.before.cat_confidence', data -> '$.before.review'))
  WHERE kind = 'categorise' AND json_valid(data) AND json_type(data, '$.before') = 'object'
    AND (SELECT COUNT(*) FROM json_each(data, '$.before')) = 4
    AND json_type(data, '$.before.category_id') IS NOT NULL
    AND json_type(data, '$.before.cat_source') IS NOT NULL
    AND json_type(data, '$.before.cat_confidence') IS NOT NULL
    AND json_type(data, '$.before.review') IS NOT NULL;
UPDATE ai_changes SET data = json_set(data, '$.after', json_array(
    data -> '$.after.category_id', data -> '$.after.cat_source',
    data -> '$.after.cat_confidence', data -> '$.after.review'))
  WHERE kind = 'categorise' AND json_valid(data) AND json_type(data, '$.after') = 'object'
    AND (SELECT COUNT(*) FROM json_each(data, '$.after')) = 4
    AND json_type(data, '$.after.category_id') IS NOT NULL
    AND json_type(data, '$.after.cat_source') IS NOT NULL
    AND json_type(data, '$.after.cat_confidence') IS NOT NULL
    AND json_type(data, '$.after.review') IS NOT NULL;
)sql",
       R"sql(
DROP INDEX ai_changes_budget_status_at;
CREATE INDEX ai_changes_waiting ON ai_changes(budget_id, at) WHERE status = 'proposed';
UPDATE ai_changes SET data = jsonb_set(data::jsonb, '{before}', jsonb_build_array(
    data::jsonb -> 'before' -> 'category_id', data::jsonb -> 'before' -> 'cat_source',
    data::jsonb -> 'before' -> 'cat_confidence', data::jsonb -> 'before' -> 'review'))::text
  WHERE kind = 'categorise' AND jsonb_typeof(data::jsonb -> 'before') = 'object'
    AND (SELECT COUNT(*) FROM jsonb_object_keys(data::jsonb -> 'before')) = 4
    AND data::jsonb -> 'before' -> 'category_id' IS NOT NULL
    AND data::jsonb -> 'before' -> 'cat_source' IS NOT NULL
    AND data::jsonb -> 'before' -> 'cat_confidence' IS NOT NULL
    AND data::jsonb -> 'before' -> 'review' IS NOT NULL;
UPDATE ai_changes SET data = jsonb_set(data::jsonb, '{after}', jsonb_build_array(
    data::jsonb -> 'after' -> 'category_id', data::jsonb -> 'after' -> 'cat_source',
    data::jsonb -> 'after' -> 'cat_confidence', data::jsonb -> 'after' -> 'review'))::text
  WHERE kind = 'categorise' AND jsonb_typeof(data::jsonb -> 'after') = 'object'
    AND (SELECT COUNT(*) FROM jsonb_object_keys(data::jsonb -> 'after')) = 4
    AND data::jsonb -> 'after' -> 'category_id' IS NOT NULL
    AND data::jsonb -> 'after' -> 'cat_source' IS NOT NULL
    AND data::jsonb -> 'after' -> 'cat_confidence' IS NOT NULL
    AND data::jsonb -> 'after' -> 'review' IS NOT NULL;
)sql"},
  };
  return all;
}

}  // namespace

int latest_schema_version() { return static_cast<int>(steps().size()); }

int schema_version(Db& db) {
  if (db.engine() == DbEngine::kPostgresql) {
    // PostgreSQL keeps the number in a table of its own, made with the first step.
    auto made = db.prepare("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!made.step() || made.integer(0) == 0) return 0;
    auto stmt = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    stmt.step();
    return static_cast<int>(stmt.integer(0));
  }
  auto stmt = db.prepare("PRAGMA user_version");
  stmt.step();
  return static_cast<int>(stmt.integer(0));
}

void migrate(Db& db) { migrate(db, latest_schema_version()); }

namespace {

// Processes that start together on one PostgreSQL database take turns at its schema: the first
// applies the steps, the others wait and then find nothing left to do. The lock is the
// connection's own and is given up however the migration ends.
class SchemaTurn {
 public:
  explicit SchemaTurn(Db& db) : db_(db) {
    if (db_.engine() == DbEngine::kPostgresql) db_.prepare(kTake).bind(1, kKey).run();
  }
  ~SchemaTurn() {
    if (db_.engine() != DbEngine::kPostgresql) return;
    try {
      if (db_.in_transaction()) db_.exec_fixed("ROLLBACK");
      db_.prepare(kGive).bind(1, kKey).run();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the lock ends with the connection anyway
    }
  }
  SchemaTurn(const SchemaTurn&) = delete;
  SchemaTurn& operator=(const SchemaTurn&) = delete;

 private:
  // Any number of this program's own choosing, the same in every process.
  static constexpr std::int64_t kKey = 0x54617276656C;
  static constexpr const char* kTake = "SELECT pg_advisory_lock(?)";
  static constexpr const char* kGive = "SELECT pg_advisory_unlock(?)";
  Db& db_;
};

}  // namespace

void migrate(Db& db, int target) {
  auto lock = db.lock();
  SchemaTurn schema_turn(db);
  int version = schema_version(db);
  if (version > latest_schema_version()) {
    throw DbError("the database was written by a newer version of Tarvel Budget (schema " +
                  std::to_string(version) + "); update the app to open it");
  }
  for (int next = version + 1; next <= target; ++next) {
    Transaction tx(db);
    const Step& step = steps()[static_cast<std::size_t>(next - 1)];
    if (db.engine() == DbEngine::kPostgresql) {
      if (next == 1) db.exec_fixed("CREATE TABLE schema_version (version INTEGER NOT NULL)");
      db.exec_fixed(step.postgresql ? step.postgresql : step.sql);
      db.prepare("DELETE FROM schema_version").run();
      db.prepare("INSERT INTO schema_version (version) VALUES (?)").bind(1, next).run();
    } else {
      db.exec_fixed(step.sql);
      // PRAGMA takes no bound parameters; the number comes from this program, not from input.
      db.exec_fixed(("PRAGMA user_version = " + std::to_string(next)).c_str());
    }
    tx.commit();
  }
}

}  // namespace tarvel
