// Transfers between the user's own accounts: money out of one account and the same amount into
// another within a few days, the statements agreeing where they say anything.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ai/detect/detect_types.h"

namespace tarvel::detect {

// How far apart the two sides of a transfer may be dated.
inline constexpr int kTransferWindowDays = 5;

struct TransferAccount {
  std::string id;
  std::string name;
  std::string bank;
  std::string kind;  // current, savings, credit, cash or loan
};

struct TransferInput {
  std::vector<Payment> fresh;  // the transactions just stored
  // Other transactions of the budget dated around them; those already in a transfer, paying a
  // planned item or named in `claimed` are passed over, as are such fresh ones.
  std::vector<Payment> pool;
  std::vector<TransferAccount> accounts;
  std::set<std::string> claimed;  // transactions already in a transfer change
};

// One change of kind "transfer" per pair found, about the money-out side; `data.other` is the
// money-in side, `data.key` "{out id}|{in id}". Each transaction is in at most one pair.
std::vector<DetectedChange> find_transfers(const TransferInput& input);

}  // namespace tarvel::detect
