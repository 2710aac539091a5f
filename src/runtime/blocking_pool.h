// The pool that blocking work runs on: tree walks, waits on other apps, keychain calls, snapshots.
//
// A call that waits on another process (an app that may hang, the keyring) can hold its thread
// for seconds, so the pool never makes queued work wait for a busy thread: a job that finds no
// idle thread starts a new one, up to `maxThreads`. A thread that stays idle for `idleFor` ends,
// so an idle helper keeps none. The pool is an Asio execution context: strands, `co_spawn` and
// `post` take its executor.
//
// The system may refuse a new thread. Work that finds none then waits in the queue for a running
// thread to come free (or for the next thread that starts), so `execute` never throws for it. A
// request makes sure first that some thread will run its work: `hold` starts one when the pool has
// none, or throws std::system_error, which fails that request alone.
#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vantle::runtime {

class BlockingPool : public asio::execution_context {
 public:
  class executor_type;

  BlockingPool(std::size_t maxThreads, std::chrono::milliseconds idleFor);
  // Runs every queued job, then joins the threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  executor_type get_executor() noexcept;

  class Hold;
  // Keeps at least one thread in the pool while the hold lives, so work posted meanwhile is run
  // (on a new thread, or after a running one's job). Throws std::system_error when the pool has
  // no thread and the system refuses to start one.
  Hold hold();

  // Threads alive now, and the most that were alive at once.
  std::size_t threads() const;
  std::size_t peakThreads() const;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct JobOf final : Job {
    template <class G>
    explicit JobOf(G&& g) : f(std::forward<G>(g)) {}
    void run() override { f(); }
    F f;
  };

  void submit(std::unique_ptr<Job> job);
  void startLocked();
  void serve();
  void release();

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleFor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a job queued, or the pool ends
  std::condition_variable retired_;  // a thread ended
  std::deque<std::unique_ptr<Job>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t peak_ = 0;
  std::size_t holds_ = 0;  // while any, the last thread does not end when idle
  bool ending_ = false;
};

class BlockingPool::Hold {
 public:
  Hold(Hold&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  Hold& operator=(Hold&&) = delete;
  ~Hold() {
    if (pool_ != nullptr) pool_->release();
  }

 private:
  friend class BlockingPool;
  explicit Hold(BlockingPool& pool) noexcept : pool_(&pool) {}
  BlockingPool* pool_;
};

// Runs handlers on the pool; it never runs one inside `execute` itself.
class BlockingPool::executor_type {
 public:
  explicit executor_type(BlockingPool& pool) noexcept : pool_(&pool) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *pool_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  executor_type require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class F>
  void execute(F&& f) const {
    pool_->submit(std::make_unique<JobOf<std::decay_t<F>>>(std::forward<F>(f)));
  }

  friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_ == b.pool_; }
  friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_ != b.pool_; }

 private:
  BlockingPool* pool_;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept { return executor_type(*this); }

}  // namespace vantle::runtime
