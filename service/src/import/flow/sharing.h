// How long import work shares the writer with the other writes: it gives way between the
// committed batches of a large statement, and reads the file with the turn given up.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvel::import {

// Lets the other writes waiting for the database go first (between transactions).
using GiveWay = std::function<void()>;
// Runs work that doesn't touch the database with the writer's turn given up meanwhile.
using OffTurn = std::function<void(const std::function<void()>&)>;

struct Sharing {
  Sharing() = default;
  Sharing(GiveWay give_way) : give_way(std::move(give_way)) {}  // NOLINT: implicit on purpose
  Sharing(GiveWay give_way, OffTurn off_turn)
      : give_way(std::move(give_way)), off_turn(std::move(off_turn)) {}

  // Runs `work` (which must not touch the database) off the turn, when there is one to give up,
  // and answers what it answers.
  template <typename Work>
  auto off(Work&& work) const -> decltype(work()) {
    if (!off_turn) return work();
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
      off_turn([&] { work(); });
    } else {
      std::optional<Result> out;
      off_turn([&] { out.emplace(work()); });
      return std::move(*out);
    }
  }

  GiveWay give_way;
  OffTurn off_turn;
};

}  // namespace tarvel::import
