/*
 * Pairs a payment out of one account with a payment of the opposite amount into another account,
 * and reports each pair as a change without storing anything. Usable rows of both input lists are
 * folded into sides once, grouped by amount and sorted by date, so a fresh row looks at few
 * candidates. Candidates whose statements disagree are dropped; the rest are ranked by text, then
 * days apart, then id. Fresh rows are taken oldest first and share one set of used ids, so an
 * earlier match takes its partner away from later rows.
 */
#include "ai/detect/transfers.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "budget/plan/matching.h"

namespace tarvel::detect {

namespace {

using nlohmann::json;

// Words banks print on a transfer between accounts.
const std::set<std::string>& transfer_words() {
  // Compared as whole words with the folded statement, so each form is listed in lower case: "tfr"
  // matches, "transferred" does not.
  static const std::set<std::string> words = {"transfer", "transfers", "tfr",     "trf",
                                              "xfer",     "trans",     "internal"};
  return words;
}

// Words that say nothing about who was paid.
const std::set<std::string>& filler_words() {
  // Left out of the shared-word test in text_fit: otherwise "DIRECT DEBIT" and "DEBIT CARD" would
  // agree on "debit".
  static const std::set<std::string> words = {"payment",   "payments", "card",  "bank",   "from",
                                              "with",      "direct",   "debit", "credit", "faster",
                                              "online",    "mobile",   "the",   "and",    "ref",
                                              "reference", "account",  "acc",   "via"};
  return words;
}

// Splits at whitespace and drops repeats; empty text gives an empty set.
std::set<std::string> words_of(const std::string& folded) {
  std::istringstream in(folded);
  std::set<std::string> out;
  std::string w;
  while (in >> w) out.insert(w);
  return out;
}

// A silent pair is still reported, with less confidence; a disagreeing one is dropped.
enum class TextFit { kSilent, kAgrees, kDisagrees };

// `p` points into the caller's lists, so a side must not outlive the input of find_transfers.
struct Side {
  const Payment* p;
  std::string folded;
  std::set<std::string> words;
};

bool names_account(const Side& side, const TransferAccount* account) {
  if (!account) return false;
  for (const auto& name : {account->name, account->bank}) {
    std::string words = fold_text(name);
    // Names that fold to fewer than three bytes are passed over, which covers an account without a
    // bank: so short a text would say too little.
    if (words.size() >= 3 && holds_words(side.folded, words)) return true;
  }
  return false;
}

// Whether the two statements say it is a transfer: a transfer word, the other account's name,
// or a word of substance that both share. Silent when either says nothing.
TextFit text_fit(const Side& out, const Side& in, const TransferAccount* out_account,
                 const TransferAccount* in_account) {
  // Tested before the transfer words, so "TRANSFER" against an empty statement is silent, not
  // agreement.
  if (out.folded.empty() || in.folded.empty()) return TextFit::kSilent;
  for (const Side* s : {&out, &in}) {
    for (const auto& w : s->words) {
      if (transfer_words().count(w)) return TextFit::kAgrees;
    }
  }
  // Each statement is checked against the other side's account; naming its own account would not
  // tell where the money went.
  if (names_account(out, in_account) || names_account(in, out_account)) return TextFit::kAgrees;
  // Money reaching a credit card from another of their own accounts is paying it off, whatever
  // the two banks print ("PAYMENT RECEIVED - THANK YOU" against the card company's name).
  if (in_account && in_account->kind == "credit" && out_account && out_account->kind != "credit") {
    return TextFit::kAgrees;
  }
  // The word must have at least four bytes and not be filler: "acme" on both sides agrees, while
  // "reference" on both does not.
  for (const auto& w : out.words) {
    if (w.size() >= 4 && !filler_words().count(w) && in.words.count(w)) return TextFit::kAgrees;
  }
  return TextFit::kDisagrees;
}

// A zero amount is its own opposite and would pair with any other zero, so it is kept out.
bool usable(const Payment& p, const std::set<std::string>& claimed) {
  return p.amount != 0 && !p.transfer && !p.planned_id && !claimed.count(p.id);
}

}  // namespace

std::vector<DetectedChange> find_transfers(const TransferInput& in) {
  std::map<std::string, const TransferAccount*> accounts;
  for (const auto& a : in.accounts) accounts[a.id] = &a;
  auto account_of = [&](const std::string& id) -> const TransferAccount* {
    auto it = accounts.find(id);
    return it == accounts.end() ? nullptr : it->second;
  };

  // A map does not move its elements, so the pointers to sides kept in `by_amount` stay valid.
  std::map<std::string, Side> sides;
  for (const auto* list : {&in.fresh, &in.pool}) {
    for (const auto& p : *list) {
      // The fresh list is read first, so a transaction found in both lists keeps its fresh copy.
      if (!usable(p, in.claimed) || sides.count(p.id)) continue;
      std::string folded = fold_text(statement_text(p));
      sides.emplace(p.id, Side{&p, folded, words_of(folded)});
    }
  }
  // The other side of a transfer has the opposite amount and a date close by: each row looks
  // only at those, found by amount and then by date.
  std::map<std::int64_t, std::vector<const Side*>> by_amount;
  for (const auto& [id, side] : sides) by_amount[side.p->amount].push_back(&side);
  for (auto& [amount, list] : by_amount) {
    // The lower_bound below needs each list in date order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Side* a, const Side* b) { return a->p->date < b->p->date; });
  }
  std::vector<const Payment*> fresh;
  for (const auto& p : in.fresh) {
    if (sides.count(p.id)) fresh.push_back(&p);
  }
  // Oldest first, so when two fresh rows could take the same partner the earlier one gets it;
  // equal dates keep the input order.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const Payment* a, const Payment* b) { return a->date < b->date; });

  std::set<std::string> used;
  std::vector<DetectedChange> out;
  for (const Payment* f : fresh) {
    // This row may already be the other side of an earlier fresh row's pair.
    if (used.count(f->id)) continue;
    struct Candidate {
      const Side* side;
      TextFit fit;
      long apart;
    };
    std::vector<Candidate> found;
    // A fresh row of -20000 looks among the rows of 20000; one penny off is no candidate.
    auto opposite = by_amount.find(-f->amount);
    if (opposite == by_amount.end()) continue;
    const auto& list = opposite->second;
    auto first =
        std::lower_bound(list.begin(), list.end(), f->date - std::chrono::days{kTransferWindowDays},
                         [](const Side* s, Day d) { return s->p->date < d; });
    std::vector<const Side*> near;
    for (auto it = first;
         it != list.end() && (*it)->p->date <= f->date + std::chrono::days{kTransferWindowDays};
         ++it) {
      near.push_back(*it);
    }
    // In the order of their ids, as ties are settled.
    std::sort(near.begin(), near.end(),
              [](const Side* a, const Side* b) { return a->p->id < b->p->id; });
    for (const Side* candidate : near) {
      const Side& side = *candidate;
      const Payment& c = *side.p;
      // Equal amounts in and out of one account are, for example, a purchase and its refund, not a
      // transfer.
      if (used.count(c.id) || c.id == f->id || c.account_id == f->account_id) continue;
      long apart = std::labs((c.date - f->date).count());
      if (apart > kTransferWindowDays) continue;
      // `fresh` holds only ids that are in `sides`, so at() finds one.
      const Side& mine = sides.at(f->id);
      // Either side can be the fresh one; text_fit needs them in the order out, in.
      bool f_out = f->amount < 0;
      const Side& out_side = f_out ? mine : side;
      const Side& in_side = f_out ? side : mine;
      TextFit fit = text_fit(out_side, in_side, account_of(out_side.p->account_id),
                             account_of(in_side.p->account_id));
      if (fit == TextFit::kDisagrees) continue;
      found.push_back({&side, fit, apart});
    }
    if (found.empty()) continue;
    // Agreement outranks closeness: a partner three days off whose text agrees beats a silent one
    // of the same day. The sort is stable, so equal candidates stay in id order.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
      if (a.fit != b.fit) return a.fit == TextFit::kAgrees;
      return a.apart < b.apart;
    });
    const Candidate& best = found.front();
    // The list is sorted, so an equal of the best one can only stand right behind it.
    bool tied = found.size() > 1 && found[1].fit == best.fit && found[1].apart == best.apart;
    // An agreeing pair of the same day with a rival gets 0.9 + 0.05 - 0.2 = 0.75; a silent one on
    // different days without a rival gets 0.6.
    double confidence = best.fit == TextFit::kAgrees ? 0.9 : 0.6;
    if (best.apart == 0) confidence += 0.05;
    if (tied) confidence -= 0.2;

    const Payment& other = *best.side->p;
    const Payment& money_out = f->amount < 0 ? *f : other;
    const Payment& money_in = f->amount < 0 ? other : *f;
    used.insert(money_out.id);
    used.insert(money_in.id);
    const TransferAccount* from = account_of(money_out.account_id);
    const TransferAccount* to = account_of(money_in.account_id);
    std::string from_name = from ? from->name : "one account";
    std::string to_name = to ? to->name : "another";

    std::string reason = "The same amount left " + from_name + " on " + date_words(money_out.date) +
                         " and reached " + to_name + " on " + date_words(money_in.date);
    if (best.fit == TextFit::kAgrees) {
      reason += "; the statements agree it's a transfer.";
    } else {
      reason += ".";
    }
    if (tied) reason += " Another transaction fits as well.";

    DetectedChange change;
    change.kind = "transfer";
    change.confidence = rounded(confidence);
    change.target = "transaction";
    // The change is about the money-out side even when the fresh row was the money in, so a pair
    // has the same target and key whichever side arrived last.
    change.target_id = money_out.id;
    change.data = {
        {"summary",
         "Transfer of " + pounds(money_out.amount) + " from " + from_name + " to " + to_name},
        {"reason", reason},
        {"key", money_out.id + "|" + money_in.id},
        {"other", money_in.id},
        {"before", {{"transfer", false}}},
        {"after", {{"transfer", true}, {"pair", json::array({money_out.id, money_in.id})}}}};
    out.push_back(std::move(change));
  }
  return out;
}

}  // namespace tarvel::detect
