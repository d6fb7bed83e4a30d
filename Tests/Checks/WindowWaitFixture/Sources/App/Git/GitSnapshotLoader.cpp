#include <future>
#include <vector>

// The git service's snapshot loader runs on the git worker, never on the window's thread: its reads run
// side by side and it waits for them.
void runTogether() {
    std::vector<std::future<void>> running;
    running.push_back(std::async(std::launch::async, [] {}));
    for (auto& each : running)
        each.get();
}
