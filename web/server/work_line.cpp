#include "web/server/work_line.h"

#include "web/server/server_mutex.h"

#include <algorithm>

WorkLine::Place::Place(WorkLine& line) : line_(line), number_([&line] {
    const std::lock_guard lock(line.mutex_);
    return line.nextPlace_++;
}())
{
}

WorkLine::Place::~Place()
{
    const std::lock_guard lock(line_.mutex_);
    if (number_ != line_.serving_) {
        line_.left_.push_back(number_);
        return;
    }
    ++line_.serving_;
    while (std::erase(line_.left_, line_.serving_) > 0) ++line_.serving_;
    line_.turnChanged_.notify_all();
}

void WorkLine::Place::awaitTurn()
{
    std::unique_lock lock(line_.mutex_);
    ++line_.waiting_;
    line_.turnChanged_.wait(lock, [this] { return line_.stopping_ || line_.serving_ == number_; });
    --line_.waiting_;
    if (line_.stopping_) throw ReplyDropped{};
}

void WorkLine::stop()
{
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    turnChanged_.notify_all();
}

std::size_t WorkLine::waitingJobs()
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}
