/*
 * Finds payments that repeat at a steady interval and amount but aren't in the plan, and proposes
 * a planned item for each. The history is grouped by direction and payee key, and groups that are
 * small, already linked, already proposed or named by a planned item are dropped. Each remaining
 * group is sorted by date and tried against kRules in order; latest_run picks the payments that
 * fit, and they supply the schedule, tolerance, account and category. The latest payment gives the
 * name and amount. Groups hold pointers into the input's history, which must stay unchanged
 * meanwhile.
 */
#include "ai/detect/plan/recurring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "budget/plan/matching.h"

namespace tarvel::detect {

namespace {

using nlohmann::json;
using std::chrono::days;

// Both ends of low to high are allowed gaps. The ranges of monthly and four-weekly overlap, so
// same_day and the order of the table decide between them.
struct FreqRule {
  Freq freq;
  const char* name;   // as the plan's schedule writes it
  const char* words;  // "every month"
  long low, high;     // the days between two payments
  long period;        // a typical period, for "still going"
  bool same_day;      // the payments keep their day of the month
};

// Monthly comes before four-weekly: a run of 28-day gaps that keeps its day of the month is
// monthly (February), one whose day drifts is four-weekly.
constexpr std::array<FreqRule, 6> kRules = {{
    {Freq::kWeekly, "weekly", "every week", 6, 8, 7, false},
    {Freq::kFortnightly, "fortnightly", "every 2 weeks", 13, 15, 14, false},
    {Freq::kMonthly, "monthly", "every month", 26, 35, 31, true},
    {Freq::kFourWeekly, "four_weekly", "every 4 weeks", 27, 29, 28, false},
    {Freq::kQuarterly, "quarterly", "every 3 months", 85, 97, 92, true},
    {Freq::kYearly, "yearly", "every year", 358, 372, 366, true},
}};

int day_of_month(Day d) { return date_of(d).day; }

bool last_of_month(Day d) {
  Date x = date_of(d);
  return x.day == days_in_month(x.year, x.month);
}

// Whether the payments keep one day of the month, give or take a few days (a weekend moves a
// debit) and allowing for short months.
bool keeps_day(const std::vector<const Payment*>& run) {
  int first = day_of_month(run.front()->date);
  for (const Payment* p : run) {
    Date d = date_of(p->date);
    // A run that began on the 31st is expected on the 30th in April and on the last day of
    // February.
    int want = std::min(first, days_in_month(d.year, d.month));
    int diff = std::abs(d.day - want);
    // Counting the other way round the month: wanting the 30th and paid on 1 May, the difference
    // is 29, but 31 - 29 makes it 2.
    diff = std::min(diff, days_in_month(d.year, d.month) - diff);  // the 30th and the 1st
    if (diff > 3) return false;
  }
  return true;
}

// The longest run of the latest payments whose gaps all fit the rule.
std::vector<const Payment*> latest_run(const std::vector<const Payment*>& sorted,
                                       const FreqRule& rule) {
  // The list must be sorted by date and not empty. The walk goes back from the newest payment and
  // ends at the first gap that doesn't fit, so an old irregular stretch does no harm, while two
  // payments on one day end the run.
  std::vector<const Payment*> run{sorted.back()};
  for (std::size_t i = sorted.size() - 1; i > 0; --i) {
    long gap = (sorted[i]->date - sorted[i - 1]->date).count();
    if (gap < rule.low || gap > rule.high) break;
    // Adding at the front keeps the run oldest first, which the callers' use of front() and back()
    // depends on.
    run.insert(run.begin(), sorted[i - 1]);
  }
  return run;
}

int most_common_day(const std::vector<const Payment*>& run) {
  std::map<int, int> count;
  for (const Payment* p : run) ++count[day_of_month(p->date)];
  // Starting from the latest payment's day lets it win a tie: 15, 15, 17, 17 gives 17.
  int best = day_of_month(run.back()->date);
  for (const auto& [day, n] : count) {
    if (n > count[best]) best = day;
  }
  return best;
}

// Unset values aren't counted, so one payment with a category is enough to suggest it; the result
// is empty if none has a value. A tie goes to the smallest value, in map order.
template <typename T>
std::optional<T> most_common(const std::vector<std::optional<T>>& values) {
  std::map<T, int> count;
  for (const auto& v : values) {
    if (v) ++count[*v];
  }
  std::optional<T> best;
  int most = 0;
  for (const auto& [v, n] : count) {
    if (n > most) {
      best = v;
      most = n;
    }
  }
  return best;
}

}  // namespace

std::vector<DetectedChange> find_regular_payments(const RecurringInput& in) {
  // Payments grouped by direction and the words naming who was paid.
  std::map<std::string, std::vector<const Payment*>> groups;
  std::set<std::string> in_plan;  // groups with a payment already paying a planned item
  for (const auto& p : in.history) {
    // A zero amount has no direction, and as the latest payment it would be a divisor of zero
    // below.
    if (p.transfer || p.amount == 0) continue;
    std::string key = payee_key(p);
    if (key.empty()) continue;
    // This string is also the change's key and what known_keys is checked against, so changing its
    // form would bring back proposals already made. The direction keeps refunds apart from
    // payments to the same payee.
    std::string group = std::string(p.amount < 0 ? "out:" : "in:") + key;
    if (p.planned_id) in_plan.insert(group);
    groups[group].push_back(&p);
  }
  std::vector<std::pair<std::string, std::int64_t>> plan_words;
  for (const auto& item : in.plan) {
    if (item.amount != 0) plan_words.emplace_back(item_words(item), item.amount);
  }

  std::vector<DetectedChange> out;
  for (auto& [group, payments] : groups) {
    // One linked payment rules out the whole group, including its unlinked payments.
    if (payments.size() < kRegularTimes || in_plan.count(group) || in.known_keys.count(group)) {
      continue;
    }
    std::stable_sort(payments.begin(), payments.end(),
                     [](const Payment* a, const Payment* b) { return a->date < b->date; });
    const Payment& latest = *payments.back();
    std::string text = fold_text(statement_text(latest));
    // Catches a planned item that no payment is linked to yet, by looking for its words in the
    // latest statement text, in the same direction.
    bool planned = std::any_of(plan_words.begin(), plan_words.end(), [&](const auto& w) {
      return (w.second < 0) == (latest.amount < 0) && holds_words(text, w.first);
    });
    if (planned) continue;

    // In this loop `continue` tries the next interval and `break` gives up the group. Once an
    // interval fits, a stopped or uneven series isn't tried as another one. Stopped means more
    // than one and a half periods and a week without a payment: for monthly 31 + 15 + 7, so over
    // 53 days.
    for (const FreqRule& rule : kRules) {
      auto run = latest_run(payments, rule);
      if (run.size() < kRegularTimes) continue;
      // Payments on 1 Feb, 1 Mar, 29 Mar and 26 Apr 2026 have gaps that suit monthly, but 26 Apr
      // is 5 days from the 1st, so monthly is refused and four-weekly takes them.
      if (rule.same_day ? !keeps_day(run) : (rule.freq == Freq::kFourWeekly && keeps_day(run))) {
        continue;
      }
      // Stopped: the next payment is well overdue.
      if ((in.today - latest.date).count() > rule.period + rule.period / 2 + 7) break;
      // The largest difference from the latest amount, as a share of it: 1500 against a latest
      // 1600 is 0.0625.
      double worst = 0;
      for (const Payment* p : run) {
        worst = std::max(worst, std::fabs(static_cast<double>(p->amount - latest.amount)) /
                                    static_cast<double>(std::llabs(latest.amount)));
      }
      if (worst > kSimilarAmount) break;

      Schedule schedule;
      schedule.freq = rule.freq;
      schedule.start = date_of(run.front()->date);
      if (rule.same_day) {
        bool month_ends = std::all_of(run.begin(), run.end(),
                                      [](const Payment* p) { return last_of_month(p->date); });
        // Runs such as 28 Feb, 31 Mar, 30 Apr have no common day number, so -1 marks the end of
        // the month.
        schedule.day = month_ends ? -1 : most_common_day(run);
      }
      // The spread seen, rounded up, plus 5 points, kept within 10 to 50: 0.0625 gives 7 + 5 =
      // 12%.
      double tolerance = std::clamp(std::ceil(worst * 100) + 5, 10.0, 50.0);
      std::vector<std::optional<std::string>> categories, accounts;
      json ids = json::array();
      for (const Payment* p : run) {
        categories.push_back(p->category_id);
        accounts.push_back(p->account_id);
        ids.push_back(p->id);
      }
      // Each payment contributes its account and the run isn't empty, so the dereference below has
      // a value. The account is proposed only if the whole run shares it.
      auto account = most_common(accounts);
      bool one_account = std::all_of(run.begin(), run.end(),
                                     [&](const Payment* p) { return p->account_id == *account; });
      auto category = most_common(categories);
      std::string name = display_name(latest);
      // Cuts off "out:" or "in:" at the first colon, leaving the payee words for later matching.
      std::string key_words = group.substr(group.find(':') + 1);
      bool money_in = latest.amount > 0;

      // Three payments give 0.6, four 0.7, and six or more 0.9, less 0.1 when amounts vary by over
      // 5%. The subtraction is unsigned, so kRegularTimes must not fall below 3.
      double confidence = 0.6 + 0.1 * static_cast<double>(std::min<std::size_t>(run.size() - 3, 3));
      if (worst > 0.05) confidence -= 0.1;

      DetectedChange change;
      change.kind = "planned_new";
      change.confidence = rounded(std::min(confidence, 0.9));
      change.target = "planned";
      change.data = {
          {"summary", name + ": " + pounds(latest.amount) + (money_in ? " in " : " out ") +
                          rule.words + ". Add it to the plan?"},
          {"reason", "Seen " + std::to_string(run.size()) + " times since " +
                         date_words(run.front()->date) + ", " + rule.words +
                         (worst > 0 ? ", for about " : ", for ") + pounds(latest.amount) +
                         " each time."},
          {"key", group},
          {"payments", ids},
          {"before", nullptr},
          {"after",
           {{"name", name},
            {"amount", latest.amount},
            {"schedule", schedule_to_json(schedule)},
            {"category_id", category ? json(*category) : json(nullptr)},
            {"account_id", one_account ? json(*account) : json(nullptr)},
            {"match", key_words},
            {"tolerance_pct", tolerance},
            {"active", true}}}};
      out.push_back(std::move(change));
      // One proposal per group: the first interval that fits wins.
      break;
    }
  }
  return out;
}

}  // namespace tarvel::detect
