#include "kq/ir/f32/lane_scratch.h"

#include <utility>

#include "kq/ir/base/failure.h"

namespace kq::f32lane {
namespace {

// Lifetime of this thread's cell; trivially destructible, so it stays readable while the
// thread's other thread-locals are destroyed.
enum class CellState : std::uint8_t { Fresh, Live, Dead };
thread_local CellState cell_state = CellState::Fresh;

struct Cell {
  StateVector32 list;
  bool borrowed = false;
  Cell() { cell_state = CellState::Live; }
  ~Cell() { cell_state = CellState::Dead; }
};

// A borrow of the cell; a second borrow while one is active stops the call.
class Borrow {
 public:
  Borrow() {
    KQ_CHECK(cell_state != CellState::Dead, "lane scratch buffer used while its thread exits");
    thread_local Cell cell;  // released at thread exit
    KQ_CHECK(!cell.borrowed, "lane scratch buffer already borrowed");
    cell.borrowed = true;
    cell_ = &cell;
  }
  ~Borrow() { cell_->borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  StateVector32& list() { return cell_->list; }

 private:
  Cell* cell_;
};

}  // namespace

StateVector32 take_lane_scratch(std::uint64_t len, bool parallel) {
  StateVector32 taken;
  {
    Borrow b;
    taken = std::move(b.list());
    b.list() = StateVector32();
  }
  if (taken.size() < len) {
    taken = StateVector32();
    return zero_filled_state32(len, parallel);
  }
  taken.resize(len);  // shortening keeps the storage
  return taken;
}

void settle_lane_scratch(StateVector32 spare) {
  Borrow b;
  if (b.list().size() < spare.size()) b.list() = std::move(spare);
}

LaneScratchView lane_scratch_view() {
  Borrow b;
  return {b.list().size(), b.list().data()};
}

}  // namespace kq::f32lane
