#pragma once
// The lock idioms of the engine, each defined once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Critical section: re-entrant on one thread, with a try-enter.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock from its construction to the end of the scope.
template <class Lock, void (Lock::*Enter)(), void (Lock::*Leave)()>
class ScopedGuard {
public:
    explicit ScopedGuard(Lock& lock) : m_lock(lock) { (m_lock.*Enter)(); }
    ~ScopedGuard() { (m_lock.*Leave)(); }
    ScopedGuard(const ScopedGuard&) = delete;
    ScopedGuard& operator=(const ScopedGuard&) = delete;

private:
    Lock& m_lock;
};

using ScopedLock = ScopedGuard<CriticalSection, &CriticalSection::Enter, &CriticalSection::Leave>;

// Reader-counted lock: a critical section plus a reader count. A reader counts itself and, when no writer is
// counted, reads at once, so readers run in parallel without meeting in the section; with a writer counted it
// takes its count back and enters the section, counts itself and leaves it at once. A writer keeps the section,
// counts itself and waits, yielding, until no reader is counted, so it works alone and no new reader starts
// meanwhile (a reader that counted itself first is waited for). The writing thread may enter again, to write or
// to read (the section is re-entrant). A thread counted as a reader must not ask to write before its read ends:
// the writer would wait for itself.
class ReadWriteLock {
public:
    void EnterRead() {
        // The counts are sequentially consistent: a reader and a writer each count themselves and then look at
        // the other's count, so at least one of them sees the other.
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writers.load(std::memory_order_seq_cst) == 0) return;
        m_readers.fetch_sub(1, std::memory_order_seq_cst);
        m_section.Enter();
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        m_section.Leave();
    }
    // Enters to read unless another thread holds the section as a writer; returns at once either way.
    bool TryEnterRead() {
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writers.load(std::memory_order_seq_cst) == 0) return true;
        m_readers.fetch_sub(1, std::memory_order_seq_cst);
        if (!m_section.TryEnter()) return false;
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        m_section.Leave();
        return true;
    }
    void LeaveRead() { m_readers.fetch_sub(1, std::memory_order_seq_cst); }
    void EnterWrite() {
        m_section.Enter();
        m_writers.fetch_add(1, std::memory_order_seq_cst);
        while (m_readers.load(std::memory_order_seq_cst) != 0) {
            m_waitPasses.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    }
    void LeaveWrite() {
        m_writers.fetch_sub(1, std::memory_order_seq_cst);
        m_section.Leave();
    }

    int32_t ReaderCount() const { return m_readers.load(); }
    // Passes writers made waiting for readers (their yields), since the lock was made.
    uint64_t WriterWaitPasses() const { return m_waitPasses.load(); }

private:
    CriticalSection m_section;
    std::atomic<int32_t> m_readers{0};
    std::atomic<int32_t> m_writers{0};  // entries to write held, the writing thread's own again included
    std::atomic<uint64_t> m_waitPasses{0};
};

using ScopedReadLock = ScopedGuard<ReadWriteLock, &ReadWriteLock::EnterRead, &ReadWriteLock::LeaveRead>;
using ScopedWriteLock = ScopedGuard<ReadWriteLock, &ReadWriteLock::EnterWrite, &ReadWriteLock::LeaveWrite>;

// Tries to read under the lock (TryEnterRead); Held() tells whether it does, until the scope ends.
class ScopedTryReadLock {
public:
    explicit ScopedTryReadLock(ReadWriteLock& lock) : m_lock(lock), m_held(lock.TryEnterRead()) {}
    ~ScopedTryReadLock() {
        if (m_held) m_lock.LeaveRead();
    }
    bool Held() const { return m_held; }
    ScopedTryReadLock(const ScopedTryReadLock&) = delete;
    ScopedTryReadLock& operator=(const ScopedTryReadLock&) = delete;

private:
    ReadWriteLock& m_lock;
    bool m_held;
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
