#pragma once

// Bank statement text with the bank's noise taken out: card numbers, dates, references, payment
// kinds ("CARD PAYMENT TO", "DD", "FPI", "CONTACTLESS"), store numbers and the like.

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::ai {

// The words that say something about who was paid, upper case, in order.
std::vector<std::string> clean_tokens(std::string_view text);

// The merchant key of a payee (or, when the payee is empty, of the description): its first
// meaningful words joined by one space, e.g. "CARD PAYMENT TO TESCO STORES 3217 ON 12/03" gives
// "TESCO STORES". Empty when nothing meaningful is left.
std::string merchant_key(std::string_view payee, std::string_view description = {});

}  // namespace tarvel::ai
