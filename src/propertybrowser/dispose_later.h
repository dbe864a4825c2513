#pragma once

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Work done a slice at a time on later turns of the event loop, so that
// freeing or tearing down large things (tens of thousands of entries) does
// not hold the window up. Each turn gives all the queued work together one
// slice of time; a step does what it can before the deadline and returns
// true when it has finished. Without an event loop (or off its thread) a
// step runs to its end at once; what is left when the application goes runs
// to its end then.
void runInSlices(std::function<bool(const QDeadlineTimer&)> step);
// Whether work given to runInSlices is still to be done.
bool hasSlicedWork();

// Empties a container (QHash, QSet, QMap) a step at a time. Each step takes
// out at least a batch of entries, however late it starts, and goes on
// where the last one stopped (an entry a hash moved behind that place is
// taken on a second pass): a step never spends its time looking for where
// to start, so every step frees something.
template <typename Container>
class SlicedDisposal
{
public:
    static constexpr int kBatch = 64;

    explicit SlicedDisposal(Container&& container) : m_items(std::move(container)) {}

    // Takes out entries until the deadline passes (a batch at least); true
    // once all are gone.
    bool step(const QDeadlineTimer& deadline)
    {
        if (!m_started) {
            m_next = m_items.begin();
            m_started = true;
        }
        int taken = 0;
        while (m_next != m_items.end() && (taken++ < kBatch || !deadline.hasExpired()))
            m_next = m_items.erase(m_next);
        if (m_next == m_items.end() && !m_items.isEmpty())
            m_next = m_items.begin();
        return m_items.isEmpty();
    }

private:
    Container m_items;
    typename Container::iterator m_next{};
    bool m_started = false;
};

// Empties a container (QHash, QSet, QMap) a slice at a time on later turns
// of the event loop, and frees it.
template <typename Container>
void disposeLater(Container&& container)
{
    using Items = std::decay_t<Container>;
    auto disposal = std::make_shared<SlicedDisposal<Items>>(Items(std::forward<Container>(container)));
    runInSlices([disposal](const QDeadlineTimer& deadline) { return disposal->step(deadline); });
}
