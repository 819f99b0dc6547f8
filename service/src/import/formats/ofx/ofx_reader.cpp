/*
 * Reads an OFX statement in one pass that serves both the SGML and the XML form, without building
 * a tree. The scan goes from one '<' to the next and files the text between them under the last
 * opened tag, so a leaf needs no closing tag. Values land in the map of the open transaction, the
 * ledger balance or the bank's status, and a finished transaction becomes a row. Checks on the
 * file as a whole come after the scan; then the rows are sorted by date and the closing balance is
 * added.
 */
#include "import/formats/ofx/ofx_reader.h"

#include <algorithm>
#include <map>

#include "import/formats/text.h"

namespace tarvel::import {

namespace {

// Works byte by byte and keeps the length, so an offset found in the upper-case copy also fits the
// original text.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Makes a single pass, so text that has been decoded isn't decoded again: "&amp;lt;" gives "&lt;",
// not "<". An '&' that starts none of the five entities, as in "M&S", stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& [name, c] : kEntities) {
        std::string_view n(name);
        if (s.substr(i, n.size()) == n) {
          out += c;
          i += n.size() - 1;
          done = true;
          break;
        }
      }
      if (!done) out += '&';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<Date> ofx_date(const std::string& text) {
  // YYYYMMDD[HHMMSS[.XXX]][[-5:EST]]: the time and zone never move the date.
  if (text.size() < 8) return std::nullopt;
  return read_date(text.substr(0, 8), DateOrder::kYMD);
}

}  // namespace

bool looks_like_ofx(std::string_view bytes) {
  std::string head = upper(bytes.substr(0, 4096));
  return head.find("OFXHEADER") != std::string::npos || head.find("<OFX>") != std::string::npos;
}

Statement read_ofx(std::string_view bytes) {
  if (looks_binary(bytes)) throw ReadError("This file holds binary data, not an OFX statement.");
  std::string text = to_utf8(bytes);
  std::string up = upper(text);
  std::size_t start = up.find("<OFX>");
  if (start == std::string::npos) {
    throw ReadError("This isn't an OFX file: it has no <OFX> section.");
  }
  Statement st;
  std::map<std::string, std::string> trn, ledger;
  bool in_trn = false, in_ledger = false, closed = false;
  int count = 0;
  std::string last_tag;
  // Turns the collected fields into a row. A missing field reads as "" from the map, so a
  // transaction without DTPOSTED fails as having no readable date. The count goes up first, which
  // makes the number in the messages 1-based and in file order.
  auto finish_trn = [&] {
    ++count;
    const std::string where = "Transaction " + std::to_string(count) + " in the file";
    auto date = ofx_date(trn["DTPOSTED"]);
    if (!date) throw ReadError(where + " has no readable date.");
    const std::string& amt = trn["TRNAMT"];
    // A comma counts as the decimal mark only when there is no point: "-4,50" is read with ',' and
    // "1,234.50" with '.'.
    Amount a = read_amount(
        amt, amt.find(',') != std::string::npos && amt.find('.') == std::string::npos ? ',' : '.');
    if (a.too_large)
      throw ReadError(where +
                      " has an amount beyond what Tarvel Budget can hold (ten billion pounds).");
    if (a.status != Amount::kOk) throw ReadError(where + " has no readable amount.");
    StatementRow row;
    row.date = format_date(*date);
    row.amount = a.pence;
    row.payee = trn.count("NAME") ? trn["NAME"] : trn["PAYEE"];
    row.description = trn["MEMO"];
    row.bank_id = trn["FITID"];
    if (row.payee.empty() && row.description.empty()) row.description = trn["TRNTYPE"];
    if (st.rows.size() >= kMaxStatementRows) throw ReadError(kTooManyRows);
    st.rows.push_back(std::move(row));
    // Without this, a transaction with no MEMO would take over the one before it.
    trn.clear();
    in_trn = false;
  };
  // The bank's answer about the statement, the statements it holds, and what kind they are.
  std::map<std::string, std::string> status;
  bool error = false;
  int bank_statements = 0, investment_statements = 0;
  // A value's text so far: entities read, CDATA sections taken as they are.
  std::string pending;
  std::size_t i = start;
  while (i < text.size()) {
    std::size_t lt = text.find('<', i);
    if (lt == std::string::npos) break;
    pending += unescape(std::string_view(text).substr(i, lt - i));
    // Has to come before the search for '>', since a CDATA section may hold '<' and '>' itself.
    // The text gathered so far is kept, so "A<![CDATA[ & B]]> Ltd" becomes the one value "A & B
    // Ltd".
    if (text.compare(lt, 9, "<![CDATA[") == 0) {
      std::size_t end = text.find("]]>", lt + 9);
      if (end == std::string::npos) break;
      pending += text.substr(lt + 9, end - lt - 9);
      i = end + 3;
      if (pending.size() > kMaxCellChars)
        throw ReadError("The OFX file has a field too long for a statement.");
      continue;
    }
    std::string value = trim(pending);
    pending.clear();
    // The value is stored before the tag that ends it is looked at, so a transaction's last field
    // is in the map by the time finish_trn runs. Empty values are not stored.
    if (!value.empty() && !last_tag.empty()) {
      if (value.size() > kMaxCellChars)
        throw ReadError("The OFX file has a field too long for a statement.");
      if (in_trn) {
        trn[last_tag] = value;
      } else if (in_ledger) {
        ledger[last_tag] = value;
      } else if (last_tag == "SEVERITY" || last_tag == "MESSAGE") {
        status[last_tag] = value;
        // Once set, the flag stays: a later block with another severity doesn't clear it.
        if (last_tag == "SEVERITY" && upper(value) == "ERROR") error = true;
      }
      last_tag.clear();
    }
    std::size_t gt = text.find('>', lt);
    if (gt == std::string::npos) break;
    std::string tag = upper(trim(std::string_view(text).substr(lt + 1, gt - lt - 1)));
    i = gt + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      std::string name = tag.substr(1);
      if (name == "STMTTRN" && in_trn) finish_trn();
      // From here BALAMT and DTASOF are ignored, which keeps the available balance, with its tags
      // of the same names, from replacing the ledger balance.
      if (name == "LEDGERBAL") in_ledger = false;
      if (name == "OFX") {
        closed = true;
        break;
      }
      last_tag.clear();
      continue;
    }
    if (tag == "STMTRS" || tag == "CCSTMTRS") ++bank_statements;
    if (tag == "INVSTMTRS") ++investment_statements;
    if (tag == "STMTTRN") {
      // A transaction left unclosed ends where the next one begins.
      if (in_trn) finish_trn();
      in_trn = true;
    } else if (tag == "LEDGERBAL") {
      in_ledger = true;
    } else if (tag == "BANKTRANLIST" || tag == "/BANKTRANLIST") {
      if (in_trn) finish_trn();
    }
    last_tag = tag;
  }
  // Also reached when the scan stopped at an unfinished tag or CDATA section.
  if (!closed) {
    throw ReadError(
        "The OFX file stops part-way through (it never closes its <OFX> section). Download it from "
        "your bank again.");
  }
  if (in_trn) finish_trn();
  if (error) {
    std::string message = status.count("MESSAGE") ? status["MESSAGE"] : "";
    throw ReadError(message.empty()
                        ? "Your bank answered with an error instead of a statement. Download it "
                          "again."
                        : "Your bank answered with an error instead of a statement: \"" + message +
                              "\"");
  }
  if (bank_statements == 0 && investment_statements > 0) {
    throw ReadError(
        "This OFX file is an investment statement: it holds no bank or card transactions.");
  }
  // Rows of several accounts would be mixed under a single closing balance.
  if (bank_statements > 1) {
    throw ReadError("This OFX file holds statements of " + std::to_string(bank_statements) +
                    " accounts. Download each account's statement on its own and import it into "
                    "that account.");
  }
  if (st.rows.empty()) throw ReadError("The OFX file holds no transactions.");
  // Dates are compared as text, which works because the year comes first. The stable sort keeps
  // the file's order within a day.
  std::stable_sort(st.rows.begin(), st.rows.end(),
                   [](const StatementRow& a, const StatementRow& b) { return a.date < b.date; });
  // The last row's date stands unless a readable balance brings a date of its own.
  st.closing_date = st.rows.back().date;
  if (ledger.count("BALAMT")) {
    Amount a = read_amount(ledger["BALAMT"]);
    if (a.too_large)
      throw ReadError(
          "The statement's balance is beyond what Tarvel Budget can hold (ten billion pounds).");
    if (a.status == Amount::kOk) {
      st.closing = a.pence;
      if (auto d = ofx_date(ledger["DTASOF"])) st.closing_date = format_date(*d);
    }
  }
  return st;
}

}  // namespace tarvel::import
