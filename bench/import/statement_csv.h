// A bank's CSV export for the import benchmarks: date, description, signed amount and running
// balance, oldest first, 30 rows a day from 1 January of `first_year` (months of 28 days).
#pragma once

#include <cstdio>
#include <string>

#include "base/csv.h"

namespace bench {

inline std::string statement_csv(int rows, int first_year = 2016) {
  const char* payees[] = {"CARD PAYMENT TO TESCO STORES",
                          "DIRECT DEBIT OCTOPUS ENERGY",
                          "CARD PAYMENT TO PRET A MANGER",
                          "TRAINLINE.COM",
                          "AMAZON.CO.UK",
                          "SALARY ACME LTD",
                          "COUNCIL TAX",
                          "CARD PAYMENT TO SAINSBURYS"};
  std::string out = "Date,Description,Amount,Balance\n";
  long long balance = 100000;
  for (int i = 0; i < rows; ++i) {
    int day = i / 30;
    long long amount = i % 8 == 5 ? 250000 : -((i * 37) % 20000) - 1;
    balance += amount;
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", 1 + day % 28, 1 + (day / 28) % 12,
                  first_year + day / 336);
    out += std::string(date) + "," + payees[i % 8] + " " + std::to_string(i) + "," +
           tarvel::pence_text(amount) + "," + tarvel::pence_text(balance) + "\n";
  }
  return out;
}

}  // namespace bench
