#include "ai/model/categoriser.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace tarvel::ai {

namespace {

// The payee (else the description) in lower case, letters and spaces only.
std::string key_of(const TxText& tx) {
  const std::string& text = tx.payee.empty() ? tx.description : tx.payee;
  std::string key;
  for (unsigned char c : text) {
    if (std::isalpha(c)) {
      key += static_cast<char>(std::tolower(c));
    } else if (!key.empty() && key.back() != ' ') {
      key += ' ';
    }
  }
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

}  // namespace

// A small model: how often each payee was put in each category.
struct Categoriser::Model {
  std::vector<CategoryInfo> categories;
  std::map<std::string, std::map<std::string, int>> seen;
};

Categoriser::Categoriser(std::vector<CategoryInfo> categories) : m_(std::make_unique<Model>()) {
  set_categories(std::move(categories));
}
Categoriser::~Categoriser() = default;
Categoriser::Categoriser(Categoriser&&) noexcept = default;
Categoriser& Categoriser::operator=(Categoriser&&) noexcept = default;

void Categoriser::set_categories(std::vector<CategoryInfo> categories) {
  m_->categories = std::move(categories);
}

void Categoriser::learn(const TxText& tx, const std::string& category_id) {
  std::string key = key_of(tx);
  if (!key.empty()) ++m_->seen[key][category_id];
}

void Categoriser::unlearn(const TxText& tx, const std::string& category_id) {
  auto found = m_->seen.find(key_of(tx));
  if (found == m_->seen.end()) return;
  auto count = found->second.find(category_id);
  if (count != found->second.end() && --count->second <= 0) found->second.erase(count);
}

Guess Categoriser::guess(const TxText& tx) const {
  auto found = m_->seen.find(key_of(tx));
  if (found == m_->seen.end() || found->second.empty()) return {};
  int total = 0;
  const std::pair<const std::string, int>* best = nullptr;
  for (const auto& entry : found->second) {
    total += entry.second;
    if (!best || entry.second > best->second) best = &entry;
  }
  auto known = std::find_if(m_->categories.begin(), m_->categories.end(),
                            [&](const CategoryInfo& c) { return c.id == best->first; });
  if (known == m_->categories.end()) return {};
  Guess g;
  g.category_id = best->first;
  g.confidence = static_cast<double>(best->second) / (total + 1);
  g.reason = "Seen " + std::to_string(best->second) + " times as " + known->name;
  return g;
}

}  // namespace tarvel::ai
