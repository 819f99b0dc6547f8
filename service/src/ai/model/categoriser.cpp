#include "ai/model/categoriser.h"

namespace tarvel::ai {

struct Categoriser::Model {
  std::vector<CategoryInfo> categories;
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
void Categoriser::learn(const TxText&, const std::string&) {}
void Categoriser::unlearn(const TxText&, const std::string&) {}
Guess Categoriser::guess(const TxText&) const { return {}; }

}  // namespace tarvel::ai
