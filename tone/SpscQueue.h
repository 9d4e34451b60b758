#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace quenvo {

// A bounded queue from exactly one producer thread to exactly one consumer thread, without locks
// or allocation, so the audio callback can take from it.
template<typename T, std::size_t Capacity> class SpscQueue
{
    static_assert(std::atomic<std::size_t>::is_always_lock_free);

public:
    // Producer only. False when the queue is full.
    bool push(const T &value) noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == Capacity)
            return false;
        m_items[tail % Capacity] = value;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only.
    std::optional<T> pop() noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return std::nullopt;
        T value = m_items[head % Capacity];
        m_head.store(head + 1, std::memory_order_release);
        return value;
    }

private:
    std::array<T, Capacity> m_items {};
    std::atomic<std::size_t> m_head {0}; // consumer writes, producer reads
    std::atomic<std::size_t> m_tail {0}; // producer writes, consumer reads
};

} // namespace quenvo
