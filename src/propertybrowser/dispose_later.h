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

// Empties a container (QHash, QSet, QMap) a slice at a time on later turns
// of the event loop, and frees it.
template <typename Container>
void disposeLater(Container&& container)
{
    auto kept = std::make_shared<std::decay_t<Container>>(std::forward<Container>(container));
    runInSlices([kept](const QDeadlineTimer& deadline) {
        auto it = kept->begin();
        while (it != kept->end() && !deadline.hasExpired())
            it = kept->erase(it);
        return kept->isEmpty();
    });
}
