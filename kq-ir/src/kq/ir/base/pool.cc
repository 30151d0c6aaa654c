#include "kq/ir/base/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include "kq/ir/base/building_note.h"
#include "kq/ir/base/settings.h"

namespace kq::pool {
namespace {

// How long an idle thread spins before it sleeps. Long enough to bridge the serial work
// between two steps of a run on an idle machine, short enough that waiting workers give
// their cores back quickly when other processes want them.
constexpr auto kSpin = std::chrono::microseconds(50);
// More threads than this is a mistyped setting, not a machine.
constexpr int kMaxWorkers = 1024;

thread_local bool t_in_worker = false;
std::atomic<int> g_workers{0};

int default_workers() {
  // OMP_NUM_THREADS may be a list (one count per nesting level); the first entry counts.
  if (const auto text = settings::read_env("OMP_NUM_THREADS")) {
    const std::string first = text->substr(0, text->find(','));
    if (const auto n = settings::parse_unsigned(first, true, kMaxWorkers); n && *n > 0) return static_cast<int>(*n);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, kMaxWorkers));
}

// state_: the job epoch in the high half (odd while a job is open to joiners) and the
// number of pool threads inside the job in the low half. A thread joins only an open job,
// and the caller returns only after closing it and seeing the count drop to zero, so no
// thread touches a job's fields once its caller has moved on.
constexpr std::uint64_t kEpoch = std::uint64_t{1} << 32;
constexpr std::uint64_t kJoined = kEpoch - 1;
bool is_open(std::uint64_t s) { return (s >> 32) & 1; }
std::uint32_t epoch_of(std::uint64_t s) { return static_cast<std::uint32_t>(s >> 32); }

// Spins for kSpin, then sleeps on `state` until done(value) holds; returns that value.
template <typename Done>
std::uint64_t wait_for(const std::atomic<std::uint64_t>& state, Done done) {
  std::uint64_t s = state.load(std::memory_order_acquire);
  if (done(s)) return s;
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
    _mm_pause();
    s = state.load(std::memory_order_acquire);
    if (done(s)) return s;
    if (i % 64 == 0 && std::chrono::steady_clock::now() > deadline) break;
  }
  while (!done(s)) {
    state.wait(s, std::memory_order_acquire);
    s = state.load(std::memory_order_acquire);
  }
  return s;
}

class Pool {
 public:
  void run(std::uint64_t count, void (*task)(void*, std::uint64_t) noexcept, void* context, int workers) {
    std::unique_lock<std::mutex> busy(submit_mu_, std::try_to_lock);
    if (!busy.owns_lock()) {  // another thread's loop holds the pool: run this one here
      serial(count, task, context);
      return;
    }
    const auto helpers = static_cast<std::uint32_t>(std::min<std::size_t>(workers - 1, grow(workers - 1)));
    if (helpers == 0) {
      serial(count, task, context);
      return;
    }
    task_ = task;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    max_helpers_.store(helpers, std::memory_order_relaxed);
    const std::uint64_t closed = state_.load(std::memory_order_relaxed);
    state_.store((closed & ~kJoined) + kEpoch, std::memory_order_release);
    state_.notify_all();

    const bool was_in_worker = t_in_worker;
    t_in_worker = true;
    drain();
    t_in_worker = was_in_worker;

    state_.fetch_add(kEpoch, std::memory_order_acq_rel);
    wait_for(state_, [](std::uint64_t s) { return (s & kJoined) == 0; });
  }

 private:
  static void serial(std::uint64_t count, void (*task)(void*, std::uint64_t) noexcept, void* context) {
    const bool was_in_worker = t_in_worker;
    t_in_worker = true;
    for (std::uint64_t i = 0; i < count; ++i) task(context, i);
    t_in_worker = was_in_worker;
  }

  void drain() {
    for (;;) {
      const std::uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      task_(context_, i);
    }
  }

  // Starts threads until there are `wanted`; a thread the system refuses leaves the pool
  // smaller. Returns the number of threads.
  std::size_t grow(int wanted) {
    while (threads_.size() < static_cast<std::size_t>(wanted)) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return threads_.size();
  }

  void work() {
    reserve_failure_reporting();
    t_in_worker = true;
    std::uint32_t done_epoch = 0;
    for (;;) {
      std::uint64_t s =
          wait_for(state_, [&](std::uint64_t v) { return is_open(v) && epoch_of(v) != done_epoch; });
      if ((s & kJoined) >= max_helpers_.load(std::memory_order_relaxed)) {
        done_epoch = epoch_of(s);
        continue;
      }
      if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      done_epoch = epoch_of(s);
      drain();
      const std::uint64_t left = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if ((left & kJoined) == 0 && !is_open(left)) state_.notify_all();
    }
  }

  std::mutex submit_mu_;
  alignas(64) std::atomic<std::uint64_t> state_{0};
  alignas(64) std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint32_t> max_helpers_{0};
  void (*task_)(void*, std::uint64_t) noexcept = nullptr;
  void* context_ = nullptr;
  std::uint64_t count_ = 0;
  std::vector<std::thread> threads_;
};

// The pool is never destroyed: its threads may still sleep on it at exit. A forked child
// has none of the parent's threads, so it drops the inherited pool and builds its own.
std::atomic<Pool*> g_pool{nullptr};
std::mutex g_create_mu;
bool g_atfork_set = false;

void before_fork() { g_create_mu.lock(); }
void after_fork_parent() { g_create_mu.unlock(); }
void after_fork_child() {
  g_pool.store(nullptr, std::memory_order_relaxed);
  t_in_worker = false;
  g_create_mu.unlock();
}

Pool& instance() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p != nullptr) return *p;
  std::lock_guard<std::mutex> lock(g_create_mu);
  p = g_pool.load(std::memory_order_relaxed);
  if (p == nullptr) {
    if (!g_atfork_set) g_atfork_set = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
    p = new Pool;
    g_pool.store(p, std::memory_order_release);
  }
  return *p;
}

}  // namespace

int worker_count() {
  int n = g_workers.load(std::memory_order_relaxed);
  if (n == 0) {
    n = default_workers();
    g_workers.store(n, std::memory_order_relaxed);
  }
  return n;
}

void set_worker_count(int n) { g_workers.store(std::clamp(n, 1, kMaxWorkers), std::memory_order_relaxed); }

bool in_worker() { return t_in_worker; }

void run_tasks(std::uint64_t count, void (*task)(void*, std::uint64_t) noexcept, void* context, int workers) {
  // Indices are claimed by one shared counter that may overshoot by one per thread.
  if (workers < 2 || count > (std::uint64_t{1} << 62)) {
    for (std::uint64_t i = 0; i < count; ++i) task(context, i);
    return;
  }
  instance().run(count, task, context, workers);
}

}  // namespace kq::pool
