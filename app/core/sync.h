#pragma once
// The lock idioms of the engine, each defined once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Critical section: re-entrant on one thread, with a try-enter.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Leaves the critical section when the scope ends.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~ScopedLock() { m_cs.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_cs;
};

// Counting semaphore with a maximum count; Release beyond the maximum fails.
class Semaphore {
public:
    explicit Semaphore(int32_t initial = 0, int32_t maximum = 0x7fffffff) : m_count(initial), m_max(maximum) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }
    // Waits at most ms milliseconds; true when the count was taken.
    bool WaitFor(uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0; })) return false;
        --m_count;
        return true;
    }
    bool TryWait() { return WaitFor(0); }
    // Notifies under the lock, so a waiter may destroy the semaphore as soon as it wakes.
    bool Release(int32_t n = 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (n <= 0 || m_count > m_max - n) return false;
        m_count += n;
        if (n == 1) m_cv.notify_one(); else m_cv.notify_all();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int32_t m_count;
    int32_t m_max;
};

// Manual-reset event: stays signalled until Reset.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : m_signalled(signalled) {}
    void Set() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        m_cv.notify_all();
    }
    void Reset() { std::lock_guard<std::mutex> lock(m_mutex); m_signalled = false; }
    bool IsSet() { std::lock_guard<std::mutex> lock(m_mutex); return m_signalled; }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_signalled; });
    }
    bool WaitFor(uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_signalled; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

// Interlocked operations on 32-bit words: each returns the new value.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& v) { return v.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>& v) { return v.fetch_sub(1) - 1; }
// Returns the value before the exchange.
inline int32_t InterlockedCompareExchange(std::atomic<int32_t>& v, int32_t exchange, int32_t comparand) {
    v.compare_exchange_strong(comparand, exchange);
    return comparand;
}
