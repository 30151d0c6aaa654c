#pragma once
// The per-thread spare amplitude list of Perm steps. A run's first Perm step takes it out
// (or allocates), the run exchanges it with the state at every Perm step, and at the end
// the list the run does not return goes back, so repeated runs of one size allocate once.
// Only the calling thread of a run touches its own buffer; pool threads never do.
//
// `ThreadScratch<Amp, Tag>` is the cell behind it for any amplitude type; every (Amp, Tag)
// pair has its own cell per thread, so the double-precision buffer and the single-precision
// buffer never share storage.
#include <cstdint>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

/// The list held by a thread's cell: its length and storage address (for tests).
struct PermScratchView {
  std::uint64_t length = 0;
  const void* data = nullptr;
};

/// One spare list of `Amp` per thread, with a borrow flag, released at thread exit.
/// `Tag::kName` names the buffer in failure messages.
template <typename Amp, typename Tag>
class ThreadScratch {
 public:
  using List = std::vector<Amp, UninitAllocator<Amp>>;

  /// Takes the thread's list out of its cell, leaving an empty one: a list of exactly `len`
  /// amplitudes (a cached longer list is shortened, keeping its storage; a shorter one is
  /// replaced by `len` zero amplitudes, filled on the pool when `parallel`). Borrowing a
  /// cell that is already borrowed, or one whose thread is exiting, stops the call.
  static List take(std::uint64_t len, bool parallel) {
    List taken;
    {
      Borrow b;
      taken = std::move(b.list());
      b.list() = List();
    }
    if (taken.size() < len) {
      taken = List();
      return zero_filled<Amp>(len, parallel);
    }
    taken.resize(len);  // shortening keeps the storage
    return taken;
  }

  /// Ends a run: keeps `spare` in the thread's cell when it is longer than the list held
  /// there, else releases it.
  static void settle(List spare) {
    Borrow b;
    if (b.list().size() < spare.size()) b.list() = std::move(spare);
  }

  static PermScratchView view() {
    Borrow b;
    return {b.list().size(), b.list().data()};
  }

 private:
  // Lifetime of this thread's cell; trivially destructible, so it stays readable while the
  // thread's other thread-locals are destroyed.
  enum class CellState : std::uint8_t { Fresh, Live, Dead };
  static CellState& cell_state() {
    thread_local CellState state = CellState::Fresh;
    return state;
  }

  struct Cell {
    List list;
    bool borrowed = false;
    Cell() { cell_state() = CellState::Live; }
    ~Cell() { cell_state() = CellState::Dead; }
  };

  // A borrow of the cell; a second borrow while one is active stops the call.
  class Borrow {
   public:
    Borrow() {
      KQ_CHECK(cell_state() != CellState::Dead, "{} used while its thread exits", Tag::kName);
      thread_local Cell cell;  // released at thread exit
      KQ_CHECK(!cell.borrowed, "{} already borrowed", Tag::kName);
      cell.borrowed = true;
      cell_ = &cell;
    }
    ~Borrow() { cell_->borrowed = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    List& list() { return cell_->list; }

   private:
    Cell* cell_;
  };
};

struct PermScratchTag {
  static constexpr const char* kName = "perm scratch buffer";
};
/// The double-precision engine's cell.
using PermScratch = ThreadScratch<cd, PermScratchTag>;

/// The list held by this thread's double-precision cell (for tests).
PermScratchView perm_scratch_view();

}  // namespace kq::sv
