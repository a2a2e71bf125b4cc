#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace aeris {

// The cores this process may run on (taskset and cgroups narrow them), at least one.
unsigned usableCores();

// Runs work(i) for each i below `count`: every i past the first on a thread of its own where
// one starts (else here), the first here, and returns once all are done. A part that throws
// is raised then, the others having finished.
template <class Work>
void onThreads(unsigned count, const Work& work) {
    std::vector<std::exception_ptr> failed(count);
    auto part = [&](unsigned i) {
        try {
            work(i);
        } catch (...) {
            failed[i] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < count; ++i) {
        try {
            workers.emplace_back(part, i);
        } catch (const std::system_error&) {
            part(i);
        }
    }
    if (count > 0) part(0);
    for (auto& worker : workers) worker.join();
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace aeris
